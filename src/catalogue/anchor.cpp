// Placeholder so the layer library is never empty.
namespace catalogue { int layer_anchor() { return 0; } }
