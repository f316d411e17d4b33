/* A library planted in the folder a program is started from. When the
 * loader picks it up, its constructor leaves a marker in that folder. */
#include <fcntl.h>
#include <unistd.h>

__attribute__((constructor)) static void Planted(void) {
  int fd = open("planted-library-loaded", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) close(fd);
}
