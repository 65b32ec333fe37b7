// kov_adap: the data-file adapter of the tax-debt register.
#include <cstdio>

int main() {
  std::puts("kov_adap");
  return 0;
}
