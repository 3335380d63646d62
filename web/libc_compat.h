/* What glibc offers and emscripten 3.1.6's libc lacks, for the engine's sources as they are:
   renameat2 with its flags (the store) and pthread_setname_np (worker threads). */
#pragma once
#include <pthread.h>
#include <stdio.h>
#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif
#ifdef __cplusplus
extern "C" {
#endif
int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
              unsigned int flags);
int pthread_setname_np(pthread_t thread, const char* name);
#ifdef __cplusplus
}
#endif
