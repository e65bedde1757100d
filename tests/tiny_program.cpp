// A small program whose image size the end-to-end tests measure, as built
// and as a stripped copy.
int main() {
  return 0;
}
