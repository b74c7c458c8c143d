/* Planted under the name of each library the program needs, in a folder it
   must never search: if the loader takes it, it says so and ends the
   process. */
#include <unistd.h>

__attribute__((constructor)) static void ReportPlantedLibraryLoaded(void) {
  static const char message[] = "planted library loaded\n";
  (void)!write(STDERR_FILENO, message, sizeof message - 1);
  _exit(70);
}
