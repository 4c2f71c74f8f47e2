/* libtessel-rtwatch.so: counts, on a watched thread, the calls a real-time
 * thread must not make (see rtwatch.h).
 *
 * Every interposed function forwards to the next definition of its symbol
 * (the C library's, the C++ runtime's), resolved when the library loads;
 * the allocator forwards to the C library's __libc_* entry points, which
 * need no lookup, so that the lookup itself may allocate. Two thread-local
 * words decide whether a call counts: `watching`, set between
 * tesselRtwatchBegin and tesselRtwatchEnd, and `inside`, the depth of the
 * library's own wrappers on this thread: what an interposed function does
 * inside the real one (the buffer an fopen allocates, the malloc behind the
 * C++ runtime's operator new) is part of that call, and the library's own
 * bookkeeping (backtrace) never counts. `inside` is restored by a cleanup
 * when a forwarded call unwinds (an operator new that throws, a thread
 * cancelled in a wait), so the library is built with -fexceptions.
 *
 * The thread-local words use the initial-exec model: the library is
 * preloaded, so they live in the static TLS block and reading them neither
 * allocates nor locks. Counts are relaxed atomics; the first call of each
 * kind is claimed with an exchange so that only one thread writes it.
 *
 * The C library's headers that define inline versions of the functions
 * interposed here (stdio) are not included: their declarations are
 * written out below. */
#undef _FORTIFY_SOURCE
#define _GNU_SOURCE 1

#include "tools/rtwatch/rtwatch.h"

#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#define RTW_EXPORT __attribute__((visibility("default")))

typedef struct _IO_FILE FILE;

/* The C library's allocator, reached without a symbol lookup. */
extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void __libc_free(void*);
extern void* __libc_memalign(size_t, size_t);
extern void* __libc_valloc(size_t);
extern void* __libc_pvalloc(size_t);

static struct tesselRtwatchState state;

static const int kindOf[RTW_FUNCTIONS] = {
#define RTW_KIND(id, kind, symbol, display) kind,
    TESSEL_RTWATCH_FUNCTIONS(RTW_KIND)
#undef RTW_KIND
};

static const char* const symbolOf[RTW_FUNCTIONS] = {
#define RTW_SYMBOL(id, kind, symbol, display) symbol,
    TESSEL_RTWATCH_FUNCTIONS(RTW_SYMBOL)
#undef RTW_SYMBOL
};

/* The next definition of every interposed symbol. */
static void* reals[RTW_FUNCTIONS];

static _Thread_local int watching __attribute__((tls_model("initial-exec")));
static _Thread_local int inside __attribute__((tls_model("initial-exec")));

static void* resolve(int fn) {
  void* p = __atomic_load_n(&reals[fn], __ATOMIC_ACQUIRE);
  if (p) return p;
  ++inside;
  p = dlsym(RTLD_NEXT, symbolOf[fn]);
  --inside;
  /* Only a caller linked against the symbol reaches here, so some later
   * object defines it. */
  if (!p) abort();
  __atomic_store_n(&reals[fn], p, __ATOMIC_RELEASE);
  return p;
}

/* Counts one call of fn; the caller has checked that it counts. */
static void note(int fn) {
  ++inside;
  int kind = kindOf[fn];
  __atomic_fetch_add(&state.counts[fn], 1, __ATOMIC_RELAXED);
  if (!__atomic_exchange_n(&state.taken[kind], 1, __ATOMIC_ACQ_REL)) {
    struct tesselRtwatchFirst* first = &state.first[kind];
    first->function = fn;
    first->frames = backtrace(first->pc, RTW_MAX_FRAMES);
  }
  --inside;
}

static inline int counts(void) { return watching && !inside; }

/* Entering a wrapper that forwards: counts the call, then marks the thread
 * as inside until the scope's cleanup runs. */
static inline int enter(int fn) {
  if (counts()) note(fn);
  ++inside;
  return 1;
}
static inline void leave(int* entered) {
  if (*entered) --inside;
}
#define RTW_ENTER(fn) __attribute__((cleanup(leave), unused)) int rtwEntered_ = enter(RTW_FN_##fn)

/* The real function of an id as a pointer of the right type. */
#define RTW_REAL(fn, type, var)                             \
  union {                                                   \
    void* p;                                                \
    type f;                                                 \
  } var##_ = {.p = resolve(RTW_FN_##fn)};                   \
  type var = var##_.f

/* A wrapper that counts and forwards its arguments unchanged, exported
 * under `name` (the id's own, or that of a fortified or 64-bit variant). */
#define RTW_FORWARD_AS(fn, name, ret, params, args) \
  RTW_EXPORT ret name params {                      \
    typedef ret(*real_t) params;                    \
    RTW_REAL(fn, real_t, real);                     \
    RTW_ENTER(fn);                                  \
    return real args;                               \
  }
#define RTW_FORWARD(fn, ret, params, args) RTW_FORWARD_AS(fn, fn, ret, params, args)

/* ---- the reader's entry points ---- */

RTW_EXPORT void tesselRtwatchBegin(void) { watching = 1; }
RTW_EXPORT void tesselRtwatchEnd(void) { watching = 0; }
RTW_EXPORT void tesselRtwatchReset(void) {
  for (int i = 0; i < RTW_FUNCTIONS; ++i) __atomic_store_n(&state.counts[i], 0, __ATOMIC_RELAXED);
  for (int k = 0; k < RTW_KINDS; ++k) {
    state.first[k].function = 0;
    state.first[k].frames = 0;
    __atomic_store_n(&state.taken[k], 0, __ATOMIC_RELEASE);
  }
}
RTW_EXPORT const struct tesselRtwatchState* tesselRtwatchRead(void) { return &state; }

/* Resolves every symbol and makes backtrace load what it loads on first
 * use, so that neither happens on a watched thread later. */
__attribute__((constructor)) static void rtwatchInit(void) {
  for (int i = 0; i < RTW_FUNCTIONS; ++i) {
    /* A symbol nothing defines yet (the C++ runtime, when the program does
     * not use it) resolves when it is first called. */
    ++inside;
    void* p = dlsym(RTLD_NEXT, symbolOf[i]);
    --inside;
    if (p) __atomic_store_n(&reals[i], p, __ATOMIC_RELEASE);
  }
  void* warm[4];
  ++inside;
  (void)backtrace(warm, 4);
  --inside;
}

/* ---- heap ---- */

RTW_EXPORT void* malloc(size_t n) {
  if (counts()) note(RTW_FN_malloc);
  return __libc_malloc(n);
}
RTW_EXPORT void* calloc(size_t n, size_t size) {
  if (counts()) note(RTW_FN_calloc);
  return __libc_calloc(n, size);
}
RTW_EXPORT void* realloc(void* p, size_t n) {
  if (counts()) note(RTW_FN_realloc);
  return __libc_realloc(p, n);
}
RTW_EXPORT void* reallocarray(void* p, size_t n, size_t size) {
  if (counts()) note(RTW_FN_reallocarray);
  size_t bytes;
  if (__builtin_mul_overflow(n, size, &bytes)) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_realloc(p, bytes);
}
RTW_EXPORT void free(void* p) {
  if (p && counts()) note(RTW_FN_free);
  __libc_free(p);
}
static int powerOfTwo(size_t a) { return a != 0 && (a & (a - 1)) == 0; }
RTW_EXPORT void* aligned_alloc(size_t alignment, size_t n) {
  if (counts()) note(RTW_FN_aligned_alloc);
  if (!powerOfTwo(alignment)) {
    errno = EINVAL;
    return NULL;
  }
  return __libc_memalign(alignment, n);
}
RTW_EXPORT int posix_memalign(void** out, size_t alignment, size_t n) {
  if (counts()) note(RTW_FN_posix_memalign);
  if (!powerOfTwo(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
  int saved = errno;
  void* p = __libc_memalign(alignment, n);
  errno = saved;
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
RTW_EXPORT void* memalign(size_t alignment, size_t n) {
  if (counts()) note(RTW_FN_memalign);
  return __libc_memalign(alignment, n);
}
RTW_EXPORT void* valloc(size_t n) {
  if (counts()) note(RTW_FN_valloc);
  return __libc_valloc(n);
}
RTW_EXPORT void* pvalloc(size_t n) {
  if (counts()) note(RTW_FN_pvalloc);
  return __libc_pvalloc(n);
}

/* The C++ runtime's operators, by their mangled names: counted here, the
 * runtime's own definition does the work (and its malloc does not count). A
 * module linked with its own copy of the runtime calls that copy, whose
 * operators are seen as the malloc and free they call. */
typedef struct nothrowTag nothrowTag;
RTW_FORWARD_AS(new, _Znwm, void*, (size_t n), (n))
RTW_FORWARD_AS(new_nothrow, _ZnwmRKSt9nothrow_t, void*, (size_t n, const nothrowTag* t), (n, t))
RTW_FORWARD_AS(new_aligned, _ZnwmSt11align_val_t, void*, (size_t n, size_t a), (n, a))
RTW_FORWARD_AS(new_aligned_nothrow, _ZnwmSt11align_val_tRKSt9nothrow_t, void*,
               (size_t n, size_t a, const nothrowTag* t), (n, a, t))
RTW_FORWARD_AS(new_array, _Znam, void*, (size_t n), (n))
RTW_FORWARD_AS(new_array_nothrow, _ZnamRKSt9nothrow_t, void*, (size_t n, const nothrowTag* t), (n, t))
RTW_FORWARD_AS(new_array_aligned, _ZnamSt11align_val_t, void*, (size_t n, size_t a), (n, a))
RTW_FORWARD_AS(new_array_aligned_nothrow, _ZnamSt11align_val_tRKSt9nothrow_t, void*,
               (size_t n, size_t a, const nothrowTag* t), (n, a, t))

/* A delete of a null pointer does nothing and does not count. */
#define RTW_DELETE(fn, symbol, params, args)     \
  RTW_EXPORT void symbol params {                \
    typedef void(*real_t) params;                \
    RTW_REAL(fn, real_t, real);                  \
    if (p && counts()) note(RTW_FN_##fn);        \
    ++inside;                                    \
    real args;                                   \
    --inside;                                    \
  }
RTW_DELETE(delete, _ZdlPv, (void* p), (p))
RTW_DELETE(delete_sized, _ZdlPvm, (void* p, size_t n), (p, n))
RTW_DELETE(delete_nothrow, _ZdlPvRKSt9nothrow_t, (void* p, const nothrowTag* t), (p, t))
RTW_DELETE(delete_aligned, _ZdlPvSt11align_val_t, (void* p, size_t a), (p, a))
RTW_DELETE(delete_sized_aligned, _ZdlPvmSt11align_val_t, (void* p, size_t n, size_t a), (p, n, a))
RTW_DELETE(delete_aligned_nothrow, _ZdlPvSt11align_val_tRKSt9nothrow_t,
           (void* p, size_t a, const nothrowTag* t), (p, a, t))
RTW_DELETE(delete_array, _ZdaPv, (void* p), (p))
RTW_DELETE(delete_array_sized, _ZdaPvm, (void* p, size_t n), (p, n))
RTW_DELETE(delete_array_nothrow, _ZdaPvRKSt9nothrow_t, (void* p, const nothrowTag* t), (p, t))
RTW_DELETE(delete_array_aligned, _ZdaPvSt11align_val_t, (void* p, size_t a), (p, a))
RTW_DELETE(delete_array_sized_aligned, _ZdaPvmSt11align_val_t, (void* p, size_t n, size_t a),
           (p, n, a))
RTW_DELETE(delete_array_aligned_nothrow, _ZdaPvSt11align_val_tRKSt9nothrow_t,
           (void* p, size_t a, const nothrowTag* t), (p, a, t))

/* ---- locks, condition variables, semaphores ---- */

RTW_FORWARD(pthread_mutex_lock, int, (pthread_mutex_t * m), (m))
RTW_FORWARD(pthread_mutex_trylock, int, (pthread_mutex_t * m), (m))
RTW_FORWARD(pthread_mutex_timedlock, int, (pthread_mutex_t * m, const struct timespec* t), (m, t))
RTW_FORWARD(pthread_mutex_clocklock, int, (pthread_mutex_t * m, clockid_t c, const struct timespec* t),
            (m, c, t))
RTW_FORWARD(pthread_mutex_unlock, int, (pthread_mutex_t * m), (m))
RTW_FORWARD(pthread_rwlock_rdlock, int, (pthread_rwlock_t * l), (l))
RTW_FORWARD(pthread_rwlock_tryrdlock, int, (pthread_rwlock_t * l), (l))
RTW_FORWARD(pthread_rwlock_timedrdlock, int, (pthread_rwlock_t * l, const struct timespec* t), (l, t))
RTW_FORWARD(pthread_rwlock_clockrdlock, int,
            (pthread_rwlock_t * l, clockid_t c, const struct timespec* t), (l, c, t))
RTW_FORWARD(pthread_rwlock_wrlock, int, (pthread_rwlock_t * l), (l))
RTW_FORWARD(pthread_rwlock_trywrlock, int, (pthread_rwlock_t * l), (l))
RTW_FORWARD(pthread_rwlock_timedwrlock, int, (pthread_rwlock_t * l, const struct timespec* t), (l, t))
RTW_FORWARD(pthread_rwlock_clockwrlock, int,
            (pthread_rwlock_t * l, clockid_t c, const struct timespec* t), (l, c, t))
RTW_FORWARD(pthread_rwlock_unlock, int, (pthread_rwlock_t * l), (l))
RTW_FORWARD(pthread_cond_wait, int, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
RTW_FORWARD(pthread_cond_timedwait, int,
            (pthread_cond_t * c, pthread_mutex_t* m, const struct timespec* t), (c, m, t))
RTW_FORWARD(pthread_cond_clockwait, int,
            (pthread_cond_t * c, pthread_mutex_t* m, clockid_t k, const struct timespec* t),
            (c, m, k, t))
RTW_FORWARD(pthread_cond_signal, int, (pthread_cond_t * c), (c))
RTW_FORWARD(pthread_cond_broadcast, int, (pthread_cond_t * c), (c))
RTW_FORWARD(pthread_spin_lock, int, (pthread_spinlock_t * s), (s))
RTW_FORWARD(pthread_spin_trylock, int, (pthread_spinlock_t * s), (s))
RTW_FORWARD(pthread_spin_unlock, int, (pthread_spinlock_t * s), (s))
RTW_FORWARD(sem_wait, int, (sem_t * s), (s))
RTW_FORWARD(sem_trywait, int, (sem_t * s), (s))
RTW_FORWARD(sem_timedwait, int, (sem_t * s, const struct timespec* t), (s, t))
RTW_FORWARD(sem_clockwait, int, (sem_t * s, clockid_t c, const struct timespec* t), (s, c, t))
RTW_FORWARD(sem_post, int, (sem_t * s), (s))

/* syscall() with any number: a futex is a lock operation, anything else a
 * system call of its own. Six arguments are passed on, as the C library's
 * syscall reads them. */
RTW_EXPORT long syscall(long number, ...) {
  va_list ap;
  va_start(ap, number);
  long a[6];
  for (int i = 0; i < 6; ++i) a[i] = va_arg(ap, long);
  va_end(ap);
  typedef long (*real_t)(long, ...);
  RTW_REAL(syscall, real_t, real);
  __attribute__((cleanup(leave), unused)) int entered = enter(number == SYS_futex ? RTW_FN_futex : RTW_FN_syscall);
  return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

/* ---- sleeping and yielding ---- */

RTW_FORWARD(nanosleep, int, (const struct timespec* t, struct timespec* left), (t, left))
RTW_FORWARD(clock_nanosleep, int, (clockid_t c, int flags, const struct timespec* t, struct timespec* left),
            (c, flags, t, left))
RTW_FORWARD(usleep, int, (useconds_t us), (us))
RTW_FORWARD(sleep, unsigned int, (unsigned int s), (s))
RTW_FORWARD(sched_yield, int, (void), ())
/* pthread_yield is sched_yield (the C library keeps it for old binaries,
 * and its header renames it to sched_yield, hence the assembler name). */
RTW_EXPORT int rtwPthreadYield(void) __asm__("pthread_yield");
RTW_EXPORT int rtwPthreadYield(void) {
  typedef int (*real_t)(void);
  RTW_REAL(pthread_yield, real_t, real);
  RTW_ENTER(pthread_yield);
  return real();
}

/* ---- file, socket and terminal I/O ---- */

RTW_FORWARD(read, ssize_t, (int fd, void* buf, size_t n), (fd, buf, n))
RTW_FORWARD_AS(read_chk, __read_chk, ssize_t, (int fd, void* buf, size_t n, size_t len), (fd, buf, n, len))
RTW_FORWARD(write, ssize_t, (int fd, const void* buf, size_t n), (fd, buf, n))
RTW_FORWARD(pread, ssize_t, (int fd, void* buf, size_t n, off_t off), (fd, buf, n, off))
RTW_FORWARD(pread64, ssize_t, (int fd, void* buf, size_t n, off_t off), (fd, buf, n, off))
RTW_FORWARD_AS(pread_chk, __pread_chk, ssize_t, (int fd, void* buf, size_t n, off_t off, size_t len),
               (fd, buf, n, off, len))
RTW_FORWARD(pwrite, ssize_t, (int fd, const void* buf, size_t n, off_t off), (fd, buf, n, off))
RTW_FORWARD(pwrite64, ssize_t, (int fd, const void* buf, size_t n, off_t off), (fd, buf, n, off))
RTW_FORWARD(readv, ssize_t, (int fd, const struct iovec* v, int n), (fd, v, n))
RTW_FORWARD(writev, ssize_t, (int fd, const struct iovec* v, int n), (fd, v, n))

/* open and openat take a mode only when they may create a file. */
static int takesMode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }
#define RTW_OPEN(fn, name)                                   \
  RTW_EXPORT int name(const char* path, int flags, ...) {    \
    mode_t mode = 0;                                         \
    if (takesMode(flags)) {                                  \
      va_list ap;                                            \
      va_start(ap, flags);                                   \
      mode = va_arg(ap, mode_t);                             \
      va_end(ap);                                            \
    }                                                        \
    typedef int (*real_t)(const char*, int, ...);            \
    RTW_REAL(fn, real_t, real);                              \
    RTW_ENTER(fn);                                           \
    return real(path, flags, mode);                          \
  }
RTW_OPEN(open, open)
RTW_OPEN(open64, open64)
#define RTW_OPENAT(fn, name)                                          \
  RTW_EXPORT int name(int dir, const char* path, int flags, ...) {    \
    mode_t mode = 0;                                                  \
    if (takesMode(flags)) {                                           \
      va_list ap;                                                     \
      va_start(ap, flags);                                            \
      mode = va_arg(ap, mode_t);                                      \
      va_end(ap);                                                     \
    }                                                                 \
    typedef int (*real_t)(int, const char*, int, ...);                \
    RTW_REAL(fn, real_t, real);                                       \
    RTW_ENTER(fn);                                                    \
    return real(dir, path, flags, mode);                              \
  }
RTW_OPENAT(openat, openat)
RTW_OPENAT(openat64, openat64)
RTW_FORWARD_AS(open_2, __open_2, int, (const char* path, int flags), (path, flags))
RTW_FORWARD_AS(open64_2, __open64_2, int, (const char* path, int flags), (path, flags))
RTW_FORWARD_AS(openat_2, __openat_2, int, (int dir, const char* path, int flags), (dir, path, flags))
RTW_FORWARD_AS(openat64_2, __openat64_2, int, (int dir, const char* path, int flags), (dir, path, flags))
RTW_FORWARD(creat, int, (const char* path, mode_t mode), (path, mode))
RTW_FORWARD(close, int, (int fd), (fd))
RTW_EXPORT int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  typedef int (*real_t)(int, unsigned long, ...);
  RTW_REAL(ioctl, real_t, real);
  RTW_ENTER(ioctl);
  return real(fd, request, arg);
}

RTW_FORWARD(fopen, FILE*, (const char* path, const char* mode), (path, mode))
RTW_FORWARD(fopen64, FILE*, (const char* path, const char* mode), (path, mode))
RTW_FORWARD(fclose, int, (FILE * f), (f))
RTW_FORWARD(fread, size_t, (void* p, size_t size, size_t n, FILE* f), (p, size, n, f))
RTW_FORWARD_AS(fread_chk, __fread_chk, size_t, (void* p, size_t len, size_t size, size_t n, FILE* f),
               (p, len, size, n, f))
RTW_FORWARD(fwrite, size_t, (const void* p, size_t size, size_t n, FILE* f), (p, size, n, f))
RTW_FORWARD(fflush, int, (FILE * f), (f))
RTW_FORWARD(fgets, char*, (char* s, int n, FILE* f), (s, n, f))
RTW_FORWARD_AS(fgets_chk, __fgets_chk, char*, (char* s, size_t len, int n, FILE* f), (s, len, n, f))
RTW_FORWARD(fputs, int, (const char* s, FILE* f), (s, f))
RTW_FORWARD(fputc, int, (int c, FILE* f), (c, f))
RTW_FORWARD(putc, int, (int c, FILE* f), (c, f))
RTW_FORWARD(puts, int, (const char* s), (s))
RTW_FORWARD(putchar, int, (int c), (c))

/* The printf family forwards to the va_list form of itself: `params` end
 * in the format and "...", `vparams` are the real function's, and `args`
 * pass the fixed arguments on with the list ap. */
#define RTW_PRINTF(fn, name, params, vparams, args) \
  RTW_EXPORT int name params {                      \
    typedef int(*real_t) vparams;                   \
    RTW_REAL(fn, real_t, real);                     \
    RTW_ENTER(fn);                                  \
    va_list ap;                                     \
    va_start(ap, fmt);                              \
    int r = real args;                              \
    va_end(ap);                                     \
    return r;                                       \
  }
RTW_PRINTF(printf, printf, (const char* fmt, ...), (const char*, va_list), (fmt, ap))
RTW_PRINTF(fprintf, fprintf, (FILE * f, const char* fmt, ...), (FILE*, const char*, va_list), (f, fmt, ap))
RTW_PRINTF(dprintf, dprintf, (int fd, const char* fmt, ...), (int, const char*, va_list), (fd, fmt, ap))
RTW_FORWARD(vprintf, int, (const char* fmt, va_list ap), (fmt, ap))
RTW_FORWARD(vfprintf, int, (FILE * f, const char* fmt, va_list ap), (f, fmt, ap))
RTW_FORWARD(vdprintf, int, (int fd, const char* fmt, va_list ap), (fd, fmt, ap))
RTW_PRINTF(printf_chk, __printf_chk, (int flag, const char* fmt, ...), (int, const char*, va_list),
           (flag, fmt, ap))
RTW_PRINTF(fprintf_chk, __fprintf_chk, (FILE * f, int flag, const char* fmt, ...),
           (FILE*, int, const char*, va_list), (f, flag, fmt, ap))
RTW_PRINTF(dprintf_chk, __dprintf_chk, (int fd, int flag, const char* fmt, ...),
           (int, int, const char*, va_list), (fd, flag, fmt, ap))
RTW_FORWARD_AS(vprintf_chk, __vprintf_chk, int, (int flag, const char* fmt, va_list ap), (flag, fmt, ap))
RTW_FORWARD_AS(vfprintf_chk, __vfprintf_chk, int, (FILE * f, int flag, const char* fmt, va_list ap),
               (f, flag, fmt, ap))
RTW_FORWARD_AS(vdprintf_chk, __vdprintf_chk, int, (int fd, int flag, const char* fmt, va_list ap),
               (fd, flag, fmt, ap))

RTW_FORWARD(send, ssize_t, (int fd, const void* buf, size_t n, int flags), (fd, buf, n, flags))
RTW_FORWARD(sendto, ssize_t,
            (int fd, const void* buf, size_t n, int flags, __CONST_SOCKADDR_ARG to, socklen_t len),
            (fd, buf, n, flags, to, len))
RTW_FORWARD(sendmsg, ssize_t, (int fd, const struct msghdr* m, int flags), (fd, m, flags))
RTW_FORWARD(recv, ssize_t, (int fd, void* buf, size_t n, int flags), (fd, buf, n, flags))
RTW_FORWARD_AS(recv_chk, __recv_chk, ssize_t, (int fd, void* buf, size_t n, size_t len, int flags),
               (fd, buf, n, len, flags))
RTW_FORWARD(recvfrom, ssize_t,
            (int fd, void* buf, size_t n, int flags, __SOCKADDR_ARG from, socklen_t* len),
            (fd, buf, n, flags, from, len))
RTW_FORWARD_AS(recvfrom_chk, __recvfrom_chk, ssize_t,
               (int fd, void* buf, size_t n, size_t buflen, int flags, __SOCKADDR_ARG from,
                socklen_t* len),
               (fd, buf, n, buflen, flags, from, len))
RTW_FORWARD(recvmsg, ssize_t, (int fd, struct msghdr* m, int flags), (fd, m, flags))
RTW_FORWARD(poll, int, (struct pollfd * fds, nfds_t n, int timeout), (fds, n, timeout))
RTW_FORWARD_AS(poll_chk, __poll_chk, int, (struct pollfd * fds, nfds_t n, int timeout, size_t len),
               (fds, n, timeout, len))
RTW_FORWARD(ppoll, int,
            (struct pollfd * fds, nfds_t n, const struct timespec* t, const sigset_t* mask),
            (fds, n, t, mask))
RTW_FORWARD(select, int, (int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* t), (n, r, w, e, t))
RTW_FORWARD(pselect, int,
            (int n, fd_set* r, fd_set* w, fd_set* e, const struct timespec* t, const sigset_t* mask),
            (n, r, w, e, t, mask))
RTW_FORWARD(epoll_wait, int, (int fd, struct epoll_event* events, int n, int timeout),
            (fd, events, n, timeout))

/* ---- memory mapping ---- */

RTW_FORWARD(mmap, void*, (void* addr, size_t n, int prot, int flags, int fd, off_t off),
            (addr, n, prot, flags, fd, off))
RTW_FORWARD(mmap64, void*, (void* addr, size_t n, int prot, int flags, int fd, off_t off),
            (addr, n, prot, flags, fd, off))
RTW_FORWARD(munmap, int, (void* addr, size_t n), (addr, n))
RTW_FORWARD(mprotect, int, (void* addr, size_t n, int prot), (addr, n, prot))
RTW_EXPORT void* mremap(void* old, size_t oldSize, size_t newSize, int flags, ...) {
  void* to = NULL;
  if (flags & MREMAP_FIXED) {
    va_list ap;
    va_start(ap, flags);
    to = va_arg(ap, void*);
    va_end(ap);
  }
  typedef void* (*real_t)(void*, size_t, size_t, int, ...);
  RTW_REAL(mremap, real_t, real);
  RTW_ENTER(mremap);
  return real(old, oldSize, newSize, flags, to);
}
