// The unit a precompiled header anchor target compiles: it holds no code of its own.
