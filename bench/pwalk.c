/* The rival for a cold walk: N threads take folders from a shared stack, read each with getdents64
 * and make one fstatat per entry; prints the files and their bytes. Built by cold-walk.sh. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

struct dir
{
    char* path;
    struct dir* next;
};

static struct dir* stack;
/* Folders taken off the stack but not yet finished, guarded by lock like the stack and the totals.
   An empty stack ends the walk only when this is 0, as a busy thread may still push subfolders. */
static int busy;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t more = PTHREAD_COND_INITIALIZER;
static unsigned long long files, bytes;

/* Takes over path, which must come from malloc: the thread that pops the folder frees it. */
static void push(char* path)
{
    struct dir* d = malloc(sizeof *d);
    d->path = path;
    pthread_mutex_lock(&lock);
    d->next = stack;
    stack = d;
    pthread_cond_signal(&more);
    pthread_mutex_unlock(&lock);
}

static void* work(void* unused)
{
    (void)unused;
    char* buffer = malloc(64 * 1024);
    for (;;) {
        pthread_mutex_lock(&lock);
        while (!stack && busy)
            pthread_cond_wait(&more, &lock);
        if (!stack) {
            pthread_cond_broadcast(&more);
            pthread_mutex_unlock(&lock);
            break;
        }
        struct dir* d = stack;
        stack = d->next;
        /* Raised under the same lock as the pop, so no thread can see an empty stack and 0 busy
           while this folder may still yield subfolders. */
        ++busy;
        pthread_mutex_unlock(&lock);
        unsigned long long f = 0, b = 0;
        int fd = open(d->path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            long got;
            while ((got = getdents64(fd, buffer, 64 * 1024)) > 0) {
                for (long at = 0; at < got;) {
                    struct dirent64* e = (struct dirent64*)(buffer + at);
                    /* Stepped before the checks below, whose continue would otherwise meet the
                       same entry for ever. */
                    at += e->d_reclen;
                    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
                        continue;
                    struct stat st;
                    /* A link is not followed: one to a folder counts as a file of 0 bytes, so
                       links cannot make the walk loop. */
                    if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                        continue;
                    if (S_ISDIR(st.st_mode)) {
                        /* Two more for the slash and the NUL: "a" and "bc" need 1 + 2 + 2 = 5
                           bytes. */
                        char* sub = malloc(strlen(d->path) + strlen(e->d_name) + 2);
                        sprintf(sub, "%s/%s", d->path, e->d_name);
                        push(sub);
                    } else {
                        ++f;
                        b += S_ISREG(st.st_mode) ? (unsigned long long)st.st_size : 0;
                    }
                }
            }
            close(fd);
        }
        free(d->path);
        free(d);
        pthread_mutex_lock(&lock);
        /* Lowered only after the subfolders are pushed; all waiters are then woken, since this may
           have been the last folder. */
        --busy;
        files += f;
        bytes += b;
        pthread_cond_broadcast(&more);
        pthread_mutex_unlock(&lock);
    }
    free(buffer);
    return NULL;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s THREADS TREE\n", argv[0]);
        return 2;
    }
    int n = atoi(argv[1]);
    if (n < 1)
        n = 1;
    /* A copy, because work frees each path it pops. */
    push(strdup(argv[2]));
    pthread_t* threads = calloc((size_t)n, sizeof *threads);
    for (int i = 0; i < n; ++i)
        pthread_create(&threads[i], NULL, work, NULL);
    for (int i = 0; i < n; ++i)
        pthread_join(threads[i], NULL);
    printf("%llu files, %llu bytes\n", files, bytes);
    free(threads);
    return 0;
}
