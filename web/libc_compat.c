/* The calls web/libc_compat.h declares. */
#include "libc_compat.h"

#include <errno.h>

/* The browser's file systems have no atomic rename-without-replace: saying so (ENOSYS) sends the
   store to its portable path (a hard link, else a check and a rename). */
int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
              unsigned int flags) {
  (void)olddirfd;
  (void)oldpath;
  (void)newdirfd;
  (void)newpath;
  (void)flags;
  errno = ENOSYS;
  return -1;
}

/* Worker threads are the page's web workers, which have no names to set. */
int pthread_setname_np(pthread_t thread, const char* name) {
  (void)thread;
  (void)name;
  return 0;
}
