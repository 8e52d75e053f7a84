// Only there to compile support/test_headers.h for the test programs.
int main() {
    return 0;
}
