// Running the independent readers and writers of tables in the tests: dbfread (python3),
// GDAL's ogrinfo. Under CI=true a missing tool fails the test; elsewhere it is skipped.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace testing_support {

inline bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

struct ToolOutput {
  int status = -1;
  std::string out;
};

inline ToolOutput run_tool(const std::string& command) {
  ToolOutput r;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  r.status = ::pclose(p);
  return r;
}

inline std::string fixtures_dir() { return std::string(KOV_SOURCE_DIR) + "/tests/platform/fixtures/"; }

inline bool have_dbfread() { return run_tool("/usr/bin/python3 -c 'import dbfread'").status == 0; }
inline bool have_ogrinfo() { return run_tool("ogrinfo --version").status == 0; }

}  // namespace testing_support

// Skips the test, or fails it under CI, when a tool is missing.
#define KOV_REQUIRE_TOOL(available, name)                                  \
  do {                                                                     \
    if (!(available)) {                                                    \
      if (testing_support::in_ci()) FAIL() << name << " is not installed"; \
      GTEST_SKIP() << name << " is not installed";                         \
    }                                                                      \
  } while (0)

#include <charconv>
#include <map>
#include <sstream>
#include <vector>

#include "platform/dbf/field_codec.h"
#include "platform/dbf/table.h"
#include "platform/text/cp437.h"
#include "platform/values/date.h"
#include "platform/values/number_text.h"

namespace testing_support {

// One value as both readers print it: texts without trailing blanks, numbers with the
// field's decimals, ISO dates, True/False; None for the empty ones.
inline std::string canonical_value(const platform::dbf::Table& t, int f, char date_sep = '-') {
  const auto& def = t.fields()[static_cast<std::size_t>(f)].def;
  std::string_view raw = t.raw(f);
  switch (def.type) {
    case 'N': {
      auto r = platform::dbf::read_number(raw);
      if (r.stored != platform::dbf::Stored::Value) return "None";
      std::string text;
      platform::number_text::append_fixed(text, r.value, def.decimals);
      return text;
    }
    case 'D': {
      auto r = platform::dbf::read_date(raw);
      if (r.stored != platform::dbf::Stored::Value) return "None";
      auto y = platform::ymd_of(r.value);
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04d%c%02d%c%02d", y.year, date_sep, y.month, date_sep, y.day);
      return buf;
    }
    case 'L': {
      auto r = platform::dbf::read_logical(raw);
      if (r.stored != platform::dbf::Stored::Value) return "None";
      return r.value ? "True" : "False";
    }
    default: {
      std::string s(raw);
      while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
      return platform::cp437_to_utf8(s);
    }
  }
}

// The table as dbfread_dump.py prints it.
inline std::string canonical_dump(platform::dbf::Table& t) {
  std::string out;
  for (bool deleted_pass : {false, true}) {
    for (t.go_top(); !t.eof(); t.skip(1)) {
      if (t.deleted() != deleted_pass) continue;
      out += deleted_pass ? '*' : ' ';
      for (std::size_t f = 0; f < t.fields().size(); ++f) {
        if (f) out += '|';
        out += canonical_value(t, static_cast<int>(f));
      }
      out += '\n';
    }
  }
  return out;
}

// ogrinfo's features as "fid|value|value..." lines, fields in table order, None where it
// shows none. ogrinfo leaves deleted records out.
inline std::string ogr_dump(const std::string& ogrinfo_output, const std::vector<std::string>& field_names) {
  std::istringstream in(ogrinfo_output);
  std::string line, out;
  std::map<std::string, std::string> values;
  std::string fid;
  auto emit = [&] {
    if (fid.empty()) return;
    out += fid;
    for (const auto& n : field_names) {
      auto it = values.find(n);
      out += "|" + (it == values.end() || it->second == "(null)" ? std::string("None") : it->second);
    }
    out += '\n';
    values.clear();
    fid.clear();
  };
  while (std::getline(in, line)) {
    if (line.rfind("OGRFeature(", 0) == 0) {
      emit();
      fid = line.substr(line.find("):") + 2);
    } else if (!fid.empty() && line.rfind("  ", 0) == 0) {
      auto open = line.find(" (");
      auto eq = line.find(") = ");
      if (open != std::string::npos && eq != std::string::npos) values[line.substr(2, open - 2)] = line.substr(eq + 4);
    }
  }
  emit();
  return out;
}

// Our own reading in ogrinfo's form: live records only, dates with "/", numbers as GDAL
// prints them, logicals as their stored letter.
inline std::string ogr_expected(platform::dbf::Table& t) {
  std::string out;
  for (t.go_top(); !t.eof(); t.skip(1)) {
    if (t.deleted()) continue;
    out += std::to_string(t.recno() - 1);
    for (std::size_t f = 0; f < t.fields().size(); ++f) {
      const auto& def = t.fields()[f].def;
      std::string v = canonical_value(t, static_cast<int>(f), '/');
      if (def.type == 'L') {
        std::string raw(t.raw(static_cast<int>(f)));
        v = raw == " " ? "None" : raw;
      }
      if (def.type == 'C') {
        v.erase(0, v.find_first_not_of(' '));  // GDAL trims both ends of a text
        if (v.empty()) v = "None";
      }
      out += "|" + v;
    }
    out += '\n';
  }
  return out;
}

}  // namespace testing_support
