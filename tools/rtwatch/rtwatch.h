/* The real-time watch: what libtessel-rtwatch.so, preloaded into the
 * process that runs a plug-in, counts on a watched thread, and how the
 * checker reads it.
 *
 * The library interposes the C library's and the C++ runtime's entry points
 * that a real-time thread must not call (allocation, locks, sleeping, I/O,
 * memory mapping, system calls through syscall()). A call is counted only
 * on a thread between tesselRtwatchBegin and tesselRtwatchEnd, and only
 * when it comes from outside the library's own wrappers (a malloc inside an
 * interposed fopen is part of the fopen). The first counted call of each
 * kind keeps its stack (return addresses, resolved later by the reader).
 *
 * The reader looks the four functions up with dlsym(RTLD_DEFAULT, ...); it
 * reads the state only while no thread is watched. */
#ifndef TESSEL_TOOLS_RTWATCH_RTWATCH_H
#define TESSEL_TOOLS_RTWATCH_RTWATCH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Each value indexes taken and first in the state below, so the kinds run from 0 without gaps and
   RTW_KINDS, last in the list, equals their number, 6. A new kind goes before RTW_KINDS; behind
   it, its value would lie past the end of both arrays. The kind belongs to a table row, not to a
   symbol: futex and syscall share the symbol "syscall", yet futex is RTW_LOCK and syscall is
   RTW_SYSCALL. Releasing counts under the same kind as acquiring: free is RTW_HEAP and
   pthread_mutex_unlock is RTW_LOCK. */
enum tesselRtwatchKind {
  RTW_HEAP,     /* heap allocation and release */
  RTW_LOCK,     /* locks, condition variables, semaphores, futexes */
  RTW_SLEEP,    /* sleeping and yielding */
  RTW_IO,       /* file, socket and terminal I/O, and waiting for it */
  RTW_MMAP,     /* memory mapping */
  RTW_SYSCALL,  /* other system calls made through syscall() */
  RTW_KINDS
};

/* X(id, kind, symbol, display name): every function the watch interposes.
 * The display names are the ones reports use. */
#define TESSEL_RTWATCH_FUNCTIONS(X)                                                          \
  X(malloc, RTW_HEAP, "malloc", "malloc")                                                    \
  X(calloc, RTW_HEAP, "calloc", "calloc")                                                    \
  X(realloc, RTW_HEAP, "realloc", "realloc")                                                 \
  X(reallocarray, RTW_HEAP, "reallocarray", "reallocarray")                                  \
  X(free, RTW_HEAP, "free", "free")                                                          \
  X(aligned_alloc, RTW_HEAP, "aligned_alloc", "aligned_alloc")                               \
  X(posix_memalign, RTW_HEAP, "posix_memalign", "posix_memalign")                            \
  X(memalign, RTW_HEAP, "memalign", "memalign")                                              \
  X(valloc, RTW_HEAP, "valloc", "valloc")                                                    \
  X(pvalloc, RTW_HEAP, "pvalloc", "pvalloc")                                                 \
  X(new, RTW_HEAP, "_Znwm", "operator new")                                                  \
  X(new_nothrow, RTW_HEAP, "_ZnwmRKSt9nothrow_t", "operator new (nothrow)")                  \
  X(new_aligned, RTW_HEAP, "_ZnwmSt11align_val_t", "operator new (aligned)")                 \
  X(new_aligned_nothrow, RTW_HEAP, "_ZnwmSt11align_val_tRKSt9nothrow_t",                     \
    "operator new (aligned, nothrow)")                                                       \
  X(new_array, RTW_HEAP, "_Znam", "operator new[]")                                          \
  X(new_array_nothrow, RTW_HEAP, "_ZnamRKSt9nothrow_t", "operator new[] (nothrow)")          \
  X(new_array_aligned, RTW_HEAP, "_ZnamSt11align_val_t", "operator new[] (aligned)")         \
  X(new_array_aligned_nothrow, RTW_HEAP, "_ZnamSt11align_val_tRKSt9nothrow_t",               \
    "operator new[] (aligned, nothrow)")                                                     \
  X(delete, RTW_HEAP, "_ZdlPv", "operator delete")                                           \
  X(delete_sized, RTW_HEAP, "_ZdlPvm", "operator delete (sized)")                            \
  X(delete_nothrow, RTW_HEAP, "_ZdlPvRKSt9nothrow_t", "operator delete (nothrow)")           \
  X(delete_aligned, RTW_HEAP, "_ZdlPvSt11align_val_t", "operator delete (aligned)")          \
  X(delete_sized_aligned, RTW_HEAP, "_ZdlPvmSt11align_val_t", "operator delete (sized, aligned)") \
  X(delete_aligned_nothrow, RTW_HEAP, "_ZdlPvSt11align_val_tRKSt9nothrow_t",                 \
    "operator delete (aligned, nothrow)")                                                    \
  X(delete_array, RTW_HEAP, "_ZdaPv", "operator delete[]")                                   \
  X(delete_array_sized, RTW_HEAP, "_ZdaPvm", "operator delete[] (sized)")                    \
  X(delete_array_nothrow, RTW_HEAP, "_ZdaPvRKSt9nothrow_t", "operator delete[] (nothrow)")   \
  X(delete_array_aligned, RTW_HEAP, "_ZdaPvSt11align_val_t", "operator delete[] (aligned)")  \
  X(delete_array_sized_aligned, RTW_HEAP, "_ZdaPvmSt11align_val_t",                          \
    "operator delete[] (sized, aligned)")                                                    \
  X(delete_array_aligned_nothrow, RTW_HEAP, "_ZdaPvSt11align_val_tRKSt9nothrow_t",           \
    "operator delete[] (aligned, nothrow)")                                                  \
  X(pthread_mutex_lock, RTW_LOCK, "pthread_mutex_lock", "pthread_mutex_lock")                \
  X(pthread_mutex_trylock, RTW_LOCK, "pthread_mutex_trylock", "pthread_mutex_trylock")       \
  X(pthread_mutex_timedlock, RTW_LOCK, "pthread_mutex_timedlock", "pthread_mutex_timedlock") \
  X(pthread_mutex_clocklock, RTW_LOCK, "pthread_mutex_clocklock", "pthread_mutex_clocklock") \
  X(pthread_mutex_unlock, RTW_LOCK, "pthread_mutex_unlock", "pthread_mutex_unlock")          \
  X(pthread_rwlock_rdlock, RTW_LOCK, "pthread_rwlock_rdlock", "pthread_rwlock_rdlock")       \
  X(pthread_rwlock_tryrdlock, RTW_LOCK, "pthread_rwlock_tryrdlock", "pthread_rwlock_tryrdlock") \
  X(pthread_rwlock_timedrdlock, RTW_LOCK, "pthread_rwlock_timedrdlock",                      \
    "pthread_rwlock_timedrdlock")                                                            \
  X(pthread_rwlock_clockrdlock, RTW_LOCK, "pthread_rwlock_clockrdlock",                      \
    "pthread_rwlock_clockrdlock")                                                            \
  X(pthread_rwlock_wrlock, RTW_LOCK, "pthread_rwlock_wrlock", "pthread_rwlock_wrlock")       \
  X(pthread_rwlock_trywrlock, RTW_LOCK, "pthread_rwlock_trywrlock", "pthread_rwlock_trywrlock") \
  X(pthread_rwlock_timedwrlock, RTW_LOCK, "pthread_rwlock_timedwrlock",                      \
    "pthread_rwlock_timedwrlock")                                                            \
  X(pthread_rwlock_clockwrlock, RTW_LOCK, "pthread_rwlock_clockwrlock",                      \
    "pthread_rwlock_clockwrlock")                                                            \
  X(pthread_rwlock_unlock, RTW_LOCK, "pthread_rwlock_unlock", "pthread_rwlock_unlock")       \
  X(pthread_cond_wait, RTW_LOCK, "pthread_cond_wait", "pthread_cond_wait")                   \
  X(pthread_cond_timedwait, RTW_LOCK, "pthread_cond_timedwait", "pthread_cond_timedwait")    \
  X(pthread_cond_clockwait, RTW_LOCK, "pthread_cond_clockwait", "pthread_cond_clockwait")    \
  X(pthread_cond_signal, RTW_LOCK, "pthread_cond_signal", "pthread_cond_signal")             \
  X(pthread_cond_broadcast, RTW_LOCK, "pthread_cond_broadcast", "pthread_cond_broadcast")    \
  X(pthread_spin_lock, RTW_LOCK, "pthread_spin_lock", "pthread_spin_lock")                   \
  X(pthread_spin_trylock, RTW_LOCK, "pthread_spin_trylock", "pthread_spin_trylock")          \
  X(pthread_spin_unlock, RTW_LOCK, "pthread_spin_unlock", "pthread_spin_unlock")             \
  X(sem_wait, RTW_LOCK, "sem_wait", "sem_wait")                                              \
  X(sem_trywait, RTW_LOCK, "sem_trywait", "sem_trywait")                                     \
  X(sem_timedwait, RTW_LOCK, "sem_timedwait", "sem_timedwait")                               \
  X(sem_clockwait, RTW_LOCK, "sem_clockwait", "sem_clockwait")                               \
  X(sem_post, RTW_LOCK, "sem_post", "sem_post")                                              \
  X(futex, RTW_LOCK, "syscall", "syscall(SYS_futex)")                                        \
  X(nanosleep, RTW_SLEEP, "nanosleep", "nanosleep")                                          \
  X(clock_nanosleep, RTW_SLEEP, "clock_nanosleep", "clock_nanosleep")                        \
  X(usleep, RTW_SLEEP, "usleep", "usleep")                                                   \
  X(sleep, RTW_SLEEP, "sleep", "sleep")                                                      \
  X(sched_yield, RTW_SLEEP, "sched_yield", "sched_yield")                                    \
  X(pthread_yield, RTW_SLEEP, "sched_yield", "pthread_yield")                                \
  X(read, RTW_IO, "read", "read")                                                            \
  X(read_chk, RTW_IO, "__read_chk", "read")                                                  \
  X(write, RTW_IO, "write", "write")                                                         \
  X(pread, RTW_IO, "pread", "pread")                                                         \
  X(pread64, RTW_IO, "pread64", "pread64")                                                   \
  X(pread_chk, RTW_IO, "__pread_chk", "pread")                                               \
  X(pwrite, RTW_IO, "pwrite", "pwrite")                                                      \
  X(pwrite64, RTW_IO, "pwrite64", "pwrite64")                                                \
  X(readv, RTW_IO, "readv", "readv")                                                         \
  X(writev, RTW_IO, "writev", "writev")                                                      \
  X(open, RTW_IO, "open", "open")                                                            \
  X(open64, RTW_IO, "open64", "open64")                                                      \
  X(open_2, RTW_IO, "__open_2", "open")                                                      \
  X(open64_2, RTW_IO, "__open64_2", "open64")                                                \
  X(openat, RTW_IO, "openat", "openat")                                                      \
  X(openat64, RTW_IO, "openat64", "openat64")                                                \
  X(openat_2, RTW_IO, "__openat_2", "openat")                                                \
  X(openat64_2, RTW_IO, "__openat64_2", "openat64")                                          \
  X(creat, RTW_IO, "creat", "creat")                                                         \
  X(close, RTW_IO, "close", "close")                                                         \
  X(ioctl, RTW_IO, "ioctl", "ioctl")                                                         \
  X(fopen, RTW_IO, "fopen", "fopen")                                                         \
  X(fopen64, RTW_IO, "fopen64", "fopen64")                                                   \
  X(fclose, RTW_IO, "fclose", "fclose")                                                      \
  X(fread, RTW_IO, "fread", "fread")                                                         \
  X(fread_chk, RTW_IO, "__fread_chk", "fread")                                               \
  X(fwrite, RTW_IO, "fwrite", "fwrite")                                                      \
  X(fflush, RTW_IO, "fflush", "fflush")                                                      \
  X(fgets, RTW_IO, "fgets", "fgets")                                                         \
  X(fgets_chk, RTW_IO, "__fgets_chk", "fgets")                                               \
  X(fputs, RTW_IO, "fputs", "fputs")                                                         \
  X(fputc, RTW_IO, "fputc", "fputc")                                                         \
  X(putc, RTW_IO, "putc", "putc")                                                            \
  X(puts, RTW_IO, "puts", "puts")                                                            \
  X(putchar, RTW_IO, "putchar", "putchar")                                                   \
  X(printf, RTW_IO, "vprintf", "printf")                                                     \
  X(fprintf, RTW_IO, "vfprintf", "fprintf")                                                  \
  X(dprintf, RTW_IO, "vdprintf", "dprintf")                                                  \
  X(vprintf, RTW_IO, "vprintf", "vprintf")                                                   \
  X(vfprintf, RTW_IO, "vfprintf", "vfprintf")                                                \
  X(vdprintf, RTW_IO, "vdprintf", "vdprintf")                                                \
  X(printf_chk, RTW_IO, "__vprintf_chk", "printf")                                           \
  X(fprintf_chk, RTW_IO, "__vfprintf_chk", "fprintf")                                        \
  X(dprintf_chk, RTW_IO, "__vdprintf_chk", "dprintf")                                        \
  X(vprintf_chk, RTW_IO, "__vprintf_chk", "vprintf")                                         \
  X(vfprintf_chk, RTW_IO, "__vfprintf_chk", "vfprintf")                                      \
  X(vdprintf_chk, RTW_IO, "__vdprintf_chk", "vdprintf")                                      \
  X(send, RTW_IO, "send", "send")                                                            \
  X(sendto, RTW_IO, "sendto", "sendto")                                                      \
  X(sendmsg, RTW_IO, "sendmsg", "sendmsg")                                                   \
  X(recv, RTW_IO, "recv", "recv")                                                            \
  X(recv_chk, RTW_IO, "__recv_chk", "recv")                                                  \
  X(recvfrom, RTW_IO, "recvfrom", "recvfrom")                                                \
  X(recvfrom_chk, RTW_IO, "__recvfrom_chk", "recvfrom")                                      \
  X(recvmsg, RTW_IO, "recvmsg", "recvmsg")                                                   \
  X(poll, RTW_IO, "poll", "poll")                                                            \
  X(poll_chk, RTW_IO, "__poll_chk", "poll")                                                  \
  X(ppoll, RTW_IO, "ppoll", "ppoll")                                                         \
  X(select, RTW_IO, "select", "select")                                                      \
  X(pselect, RTW_IO, "pselect", "pselect")                                                   \
  X(epoll_wait, RTW_IO, "epoll_wait", "epoll_wait")                                          \
  X(mmap, RTW_MMAP, "mmap", "mmap")                                                          \
  X(mmap64, RTW_MMAP, "mmap64", "mmap64")                                                    \
  X(munmap, RTW_MMAP, "munmap", "munmap")                                                    \
  X(mprotect, RTW_MMAP, "mprotect", "mprotect")                                              \
  X(mremap, RTW_MMAP, "mremap", "mremap")                                                    \
  X(syscall, RTW_SYSCALL, "syscall", "syscall")

/* Numbers the rows of the table from 0 in the order they are written: malloc is 0, calloc is 1 and
   operator new, the eleventh row, is 10. Inserting or moving a row renumbers all rows after it.
   The numbers index counts, so the library and the reader must be compiled from the same table, or
   the reader takes one function's counter for another's. */
enum tesselRtwatchFunction {
/* Pasting makes one token of RTW_FN_ and the id, so the rows called new and delete give the valid
   names RTW_FN_new and RTW_FN_delete. Operands of ## are not macro-expanded, so an id that a
   system header also defines as a plain macro keeps its spelling. Two rows with the same id would
   define one enumerator twice and fail to compile. Symbols and display names may repeat: printf
   and vprintf both have the symbol "vprintf", so only the id identifies a row. */
#define TESSEL_RTWATCH_ID(id, kind, symbol, display) RTW_FN_##id,
  /* The table applies the macro it is given to each row. Each use here ends in a comma, so
     RTW_FUNCTIONS can follow directly and becomes the number of rows. Passing another macro to the
     same table yields other columns in the same order, so an array built from the display names
     can be indexed with these values: its element RTW_FN_new is "operator new". */
  TESSEL_RTWATCH_FUNCTIONS(TESSEL_RTWATCH_ID)
#undef TESSEL_RTWATCH_ID
  RTW_FUNCTIONS
};

/* Sets the length of pc and with it the size of the state, so a change needs both the library and
   the reader rebuilt. With 8-byte pointers a record takes 4 + 4 + 48 * 8 = 392 bytes, and the six
   records of the state take 2352. Because the array has a fixed size inside the record, storing a
   stack needs no allocation on the watched thread. Of a deeper stack only the part nearest the
   call fits. */
#define RTW_MAX_FRAMES 48

/* The first counted call of one kind: the function and its stack, the
 * innermost return address first. */
struct tesselRtwatchFirst {
  /* An RTW_FN_ value, which is finer than the name in a report: read and read_chk are both shown
     as "read" but have different values here. 0 is a real function, RTW_FN_malloc, so a zeroed
     record looks like a call of malloc. Whether there is a record at all has to be taken from
     taken, not from this field. */
  int32_t function;
  /* The number of addresses stored from pc[0] on, so a reader walks indexes 0 to frames - 1 and
     treats the rest of pc as meaningless. It cannot exceed RTW_MAX_FRAMES, the room in pc. */
  int32_t frames;
  /* A return address points behind its call instruction, which may already belong to the next
     source line or, after a call that does not return, to the next function. A resolver therefore
     usually looks up the address minus one. The values are addresses in this one process and
     depend on where each module was loaded, so they can be resolved only while the plug-in is
     still mapped at the same place. */
  void* pc[RTW_MAX_FRAMES];
};

/* The arrays use two different indexes: counts goes by function, taken and first go by kind.
   Suppose a watched thread calls calloc once and then malloc three times. Then
   counts[RTW_FN_calloc] is 1, counts[RTW_FN_malloc] is 3, taken[RTW_HEAP] is 1 and
   first[RTW_HEAP].function is RTW_FN_calloc. The reader finds the functions by name at run time,
   which checks no types, so a difference in this layout between the two sides would go unnoticed. */
struct tesselRtwatchState {
  /* One counter for each table row. No total per kind is stored; a reader gets one by adding the
     counters of the rows with that kind. Two calls counted as read and one as read_chk are 3 for
     RTW_IO, and 3 under "read" when a report groups by display name. */
  uint64_t counts[RTW_FUNCTIONS];
  /* A 1 alone does not prove that the record is complete, since it is also set during the write.
     This is one reason to read only after every watched thread has ended its watch: then 1 means a
     finished record and 0 means that no call of this kind was counted. */
  uint32_t taken[RTW_KINDS]; /* 1 once first[kind] is being or has been written */
  /* One record for each kind, not for each function. If malloc is the first heap call and free
     follows, free shows up in counts but its stack is not kept. An element has meaning only where
     taken has a 1 for the same kind. */
  struct tesselRtwatchFirst first[RTW_KINDS];
};

/* Starts and stops counting on the calling thread. */
void tesselRtwatchBegin(void);
/* Takes no thread argument, so it has to run on the same thread that called tesselRtwatchBegin;
   calling it elsewhere does not end that thread's watch. The counts outlive it, because the reader
   fetches them only after the watch has ended. The order for one measurement is reset, begin, the
   code under test, end, read. When several threads are watched, each needs its own pair, and
   reading waits for the last end. */
void tesselRtwatchEnd(void);
/* Clears the counts and the first calls. */
void tesselRtwatchReset(void);
/* The counts and first calls so far. */
const struct tesselRtwatchState* tesselRtwatchRead(void);

#ifdef __cplusplus
}
#endif

#endif
