// Never built: tests/docs/CMakeLists.txt reads its target's usage requirements.
int main() { return 0; }
