// Process entry. Start-up (roles, application assembly) lives in src/app once built; until then the
// executable reports what it is.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::puts("tamrix 2.7.2");
  return 0;
}
