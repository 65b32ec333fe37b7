// Placeholder so the layer library is never empty.
namespace forms { int layer_anchor() { return 0; } }
