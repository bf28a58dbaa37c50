// Linked against the libraries zorvia_desktop opens at run time; see CMakeLists.txt.
int main() {
    return 0;
}
