/* A program that only carries resources: the icon-stamping tests stamp copies of it. */
int main(void) { return 0; }
