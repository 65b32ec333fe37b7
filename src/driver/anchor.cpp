namespace driver { int layer_anchor() { return 0; } }
