// Placeholder so the layer library is never empty.
namespace screen { int layer_anchor() { return 0; } }
