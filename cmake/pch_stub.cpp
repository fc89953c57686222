// Compiles the precompiled headers that the libraries reuse.
int main() { return 0; }
