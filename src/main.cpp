// Placeholder until the Qt adapter lands.
int main() { return 0; }
