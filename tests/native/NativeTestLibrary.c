/* A native library for the tests of CVmExternDLL: plain C exports of every
   kind the script class converts, functions that fault, and __QEM_INIT,
   which keeps what the host services answered. Loading it writes the file
   that QEM_TEST_LOAD_MARKER names, when set: the proof that its code ran. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef void* (*HostServicesProc)(int type);

static char g_seen[1024] = "(not called)";
static char g_greeting[256];
static const float g_vec4[4] = {1.0f, 2.0f, 3.0f, 4.0f};

__attribute__((constructor)) static void Loaded(void) {
    const char* marker = getenv("QEM_TEST_LOAD_MARKER");
    FILE* f = marker ? fopen(marker, "w") : NULL;
    if (f) {
        fputs("loaded\n", f);
        fclose(f);
    }
}

void __QEM_INIT(HostServicesProc services) {
    const char* folder = (const char*)services(1);
    snprintf(g_seen, sizeof g_seen, "%s|%s", folder ? folder : "(null)", services(2) ? "set" : "null");
}

const char* seen(void) { return g_seen; }

int add(int a, int b) { return a + b; }
float fmul(float a, float b) { return a * b; }
double ddiv(double a, double b) { return a / b; }

const char* greet(const char* name) {
    snprintf(g_greeting, sizeof g_greeting, "hello, %s", name);
    return g_greeting;
}

/* Doubles n values in place. */
void scale(double* values, int n) {
    for (int i = 0; i < n; ++i) values[i] *= 2.0;
}

void incr(int* value) { ++*value; }

/* Writes into the caller's floats. */
void negate3(float* v) {
    for (int i = 0; i < 3; ++i) v[i] = -v[i];
}

float sum3(const float* v) { return v[0] + v[1] + v[2]; }
float sum4(const float* v) { return v[0] + v[1] + v[2] + v[3]; }

const float* vec4(void) { return g_vec4; }
const float* nullvec(void) { return NULL; }
const char* nullstr(void) { return NULL; }

/* The byte a pointer points to. */
int firstbyte(const unsigned char* p) { return p[0]; }

/* Whether a pointer was given. */
int notnull(const void* p) { return p != NULL; }

int crash(void) {
    volatile int* nowhere = NULL;
    return *nowhere;
}

int divz(int a, int b) {
    volatile int d = b;
    return a / d;
}

/* The editor log, as QemGetLoggingCallback gives it to a script: called
   with the text from a thread of this library's own. 0 once it returned. */
typedef void (*EditorLogProc)(const char* data, int length);
struct LogCall {
    EditorLogProc log;
    const char* text;
};
static void* LogOnThread(void* p) {
    const struct LogCall* call = (const struct LogCall*)p;
    call->log(call->text, (int)strlen(call->text));
    return NULL;
}
int log_from_thread(int address, const char* text) {
    struct LogCall call = {(EditorLogProc)(uintptr_t)(unsigned)address, text};
    pthread_t thread;
    if (address == 0 || pthread_create(&thread, NULL, LogOnThread, &call) != 0) return -1;
    pthread_join(thread, NULL);
    return 0;
}

/* A small number for the GL context current on the calling thread: 1 for
   the first one seen, 2 for the next, and so on; 0 when none is current. */
int current_context_id(void) {
    static void* seen[16];
    static int count;
    void* (*current)(void) = (void* (*)(void))dlsym(RTLD_DEFAULT, "glXGetCurrentContext");
    void* const context = current ? current() : NULL;
    if (!context) return 0;
    for (int i = 0; i < count; ++i)
        if (seen[i] == context) return i + 1;
    if (count == 16) return -1;
    seen[count] = context;
    return ++count;
}
