/* A host in plain C over the public header of libZorlib.so: it starts a qzsim process, drives the
 * whole programming cycle through the exports and, on a second thread, polls the operation name,
 * the state text and the progress the whole time.
 *
 *   zorlib_c_host QZSIM SCENARIO
 *
 * Every export must follow the operation-state protocol: afterwards the operation name is empty
 * (or null when not connected) and the state text is the export's success text when it returns
 * 1, or one of its failure texts when it returns 0. Steps whose outcome the chip decides are
 * printed with their texts; the probe set-up, the connection, CPU control, word and register access,
 * the disconnection and the release must succeed. Exit
 * 0 when every check held. */
#define _POSIX_C_SOURCE 200809L

#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "Zorlib.h"

/* Counted on the main thread only. The polling thread keeps its own counter, so this one needs no
   lock. */
static int failures = 0;

/* A failed check is counted and the run goes on, so one run shows all the failures. The condition
   is evaluated once, which lets callers put an export call in it, and the do-while makes the macro
   a single statement. */
#define CHECK(cond, ...)                                           \
    do {                                                           \
        if (!(cond)) {                                             \
            ++failures;                                            \
            fprintf(stderr, "FAILED %s:%d: ", __FILE__, __LINE__); \
            fprintf(stderr, __VA_ARGS__);                          \
            fputc('\n', stderr);                                   \
        }                                                          \
    } while (0)

/* Passing null to printf for a string is undefined, and several exports return null when not
   connected. */
static const char* Text(const char* text) {
    return text ? text : "(null)";
}

/* ---- The simulator process ---- */

static pid_t simPid = -1;

/* Returns 1 once the simulator has printed its ready line, so its socket is not used too early. On
   0 a child process may still exist, and the caller has to stop it. */
static int StartSimulator(const char* qzsim, const char* scenario, const char* socketPath) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return 0;
    }
    simPid = fork();
    if (simPid < 0) {
        return 0;
    }
    if (simPid == 0) {
        /* The pipe becomes the child's standard output. Both original descriptors are closed
           afterwards, since the copy is enough. */
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execl(qzsim, qzsim, "--socket", socketPath, "--scenario", scenario, (char*)NULL);
        /* Reached only if execl failed. _exit leaves without flushing output buffers copied from
           the parent. */
        _exit(127);
    }
    /* The parent must give up its write end. Otherwise fgets would never see the end of the stream
       if the child died before it was ready. */
    close(pipeFds[1]);
    FILE* out = fdopen(pipeFds[0], "r");
    char line[256];
    int ready = 0;
    while (out && fgets(line, sizeof line, out)) {
        if (strncmp(line, "qzsim: ready", 12) == 0) {
            ready = 1;
            break;
        }
    }
    /* The simulator's later output goes to a closed pipe only if it writes again; it does not. */
    return ready;
}

/* Waiting for the child leaves no zombie behind. Setting the id back to -1 makes a second call do
   nothing, and it also keeps kill away from -1, which would signal every process it may reach. */
static void StopSimulator(void) {
    if (simPid > 0) {
        kill(simPid, SIGTERM);
        waitpid(simPid, NULL, 0);
        simPid = -1;
    }
}

/* ---- The polling thread ---- */

static volatile int pollStop = 0;
/* The polling thread alone writes these figures, and main reads them after the join, so they need
   no atomics. */
static long pollSamples = 0;
static long pollBadTexts = 0;
/* Starts below every valid percentage, so the first valid sample is recorded even if it is 0. */
static int pollMaxPercent = -1;
static char pollLastName[128];

/* Accepts up to 200 printable ASCII characters. The limit stops the scan on a text that has lost
   its terminator, and the cast keeps bytes above 0x7F from comparing as negative numbers. */
static int IsCleanText(const char* text) {
    size_t i;
    for (i = 0; text[i] != '\0'; ++i) {
        if (i >= 200 || (unsigned char)text[i] < 0x20 || (unsigned char)text[i] > 0x7E) {
            return 0;
        }
    }
    return 1;
}

/* Runs from before Init until after the release, so null texts are normal here and only non-null
   ones are judged. Percentages must stay within 0 to 100 throughout. */
static void* Poll(void* unused) {
    (void)unused;
    /* The acquire load pairs with the release store in main. */
    while (!__atomic_load_n(&pollStop, __ATOMIC_ACQUIRE)) {
        const char* name = Zorlib_GetCurrentOperation();
        const char* state = Zorlib_GetLastOperationState();
        const int percent = Zorlib_GetRealTimeProportion();
        if ((name && !IsCleanText(name)) || (state && !IsCleanText(state)) || percent < 0 || percent > 100) {
            ++pollBadTexts;
        }
        /* The name is empty between operations, so only non-empty ones are kept; otherwise the
           final report would nearly always show nothing. */
        if (name && name[0] != '\0') {
            snprintf(pollLastName, sizeof pollLastName, "%s", name);
        }
        if (percent > pollMaxPercent) {
            pollMaxPercent = percent;
        }
        ++pollSamples;
        {
            /* A host polls on a timer; 50 us keeps the samples dense without spinning a core. */
            const struct timespec pause = {0, 50000};
            nanosleep(&pause, NULL);
        }
    }
    return NULL;
}

/* ---- Protocol checks ---- */

/* The texts a failed export may end with, null-terminated. */
typedef const char* const Texts[];

/* A null text matches no entry, so a failure without a state text is reported by the caller. */
static int InList(const char* text, const char* const* list) {
    for (; *list; ++list) {
        if (text && strcmp(text, *list) == 0) {
            return 1;
        }
    }
    return 0;
}

/* The export runs while the arguments are evaluated, so the texts read here are the ones it left
   behind. A null success text or failure list skips that comparison. The result is passed on, so a
   caller can require it with CHECK or branch on it. */
static int Step(const char* what, int32_t result, const char* successText, const char* const* failureTexts) {
    const char* state = Zorlib_GetLastOperationState();
    const char* name = Zorlib_GetCurrentOperation();
    printf("%-28s -> %d  \"%s\"\n", what, result, Text(state));
    CHECK(name == NULL || name[0] == '\0', "%s: operation name \"%s\" left set", what, name);
    if (result == 1 && successText) {
        CHECK(state && strcmp(state, successText) == 0, "%s: success with \"%s\"", what, Text(state));
    }
    if (result == 0 && failureTexts) {
        CHECK(InList(state, failureTexts), "%s: failure with \"%s\"", what, Text(state));
    }
    return result;
}

/* ---- The cycle ---- */

/* Returns early, leaving the release to main, when the connection fails. */
static void Cycle(void) {
    static Texts connectFailures = {"Connection failed.", "Fail to initialize MCU.", NULL};
    static Texts recognizeFailures = {"Can not match the MCU Part No.", "Getting option bytes failed!",
                                      "Fail to set debug controls.", NULL};
    static Texts optionFailures = {"Getting option bytes failed.", NULL};
    static Texts eraseFailures = {"Halt CPU failed!", "Getting option bytes failed!",
                                  "The MCU is read protected, please remove read protection first!",
                                  "Chip erasing failed.", NULL};
    static Texts downloadFailures = {"Halt CPU failed!",
                                     "Getting option bytes failed!",
                                     "The MCU is read protected, please remove read protection first!",
                                     "Erasing failed before programming.",
                                     "Reset CPU failed.",
                                     "Programming Data failed.",
                                     "Verification failed.",
                                     "Programming failed.",
                                     NULL};
    static Texts readFailures = {"Reading failed.", NULL};
    static Texts protectFailures = {"Setting read protection failed.", NULL};
    static Texts byPartFailures = {"Connection failed.", "Fail to initialize MCU.",
                                   "Can not match the MCU Part No.", "Fail to get option bytes.", NULL};
    static Texts disconnectFailures = {"Disconnection failed.", NULL};
    const char* serials[20] = {0};
    uint8_t image[4096];
    uint8_t back[4096];
    size_t i;
    int32_t length;
    int connected;

    for (i = 0; i < sizeof image; ++i) {
        /* Bytes start 3, 10, 17, 24 and wrap at 256, so the pattern repeats only every 256 bytes. */
        image[i] = (uint8_t)(i * 7 + 3);
    }

    /* Interface 1 is SWD, which the refused JTAG call further down depends on. */
    CHECK(Zorlib_SetInterface(1) == 1, "SetInterface");
    CHECK(Zorlib_SetSpeed(1000) == 1, "SetSpeed");
    CHECK(Zorlib_Init() == 1, "Init: \"%s\"", Text(Zorlib_GetLastOperationState()));
    CHECK(Zorlib_GetTargetConnectState() == 0, "connect state after Init");
    CHECK(Zorlib_GetCurrentOperation() == NULL, "no operation name before a connection");
    CHECK(Zorlib_GetDeviceCount(serials) == 1, "one probe listed");
    /* The scenario file given on the command line must hold exactly one probe with this serial,
       and its chip must be a QZ3201C064. */
    CHECK(serials[0] && strcmp(serials[0], "ZV00000001") == 0, "probe serial %s", Text(serials[0]));
    CHECK(Zorlib_SelectUSBDevice("0") == 1, "select probe 0");
    CHECK(Zorlib_SelectUSBDevice("zv00000001") == 1, "select probe by serial");
    CHECK(Zorlib_SelectUSBDevice("z") == 0, "one non-digit character selects nothing");
    CHECK(Zorlib_GetCurDeviceSN() && strcmp(Zorlib_GetCurDeviceSN(), "ZV00000001") == 0, "current serial");

    connected = Step("Connect", Zorlib_Connect(), "Connection successful.", connectFailures);
    /* The return value and the connect state are two separate reports of the connection and must
       agree. */
    CHECK(connected == 1 && Zorlib_GetTargetConnectState() == 1, "connected");
    if (!connected) {
        return;
    }
    CHECK(Zorlib_GetCurrentOperation() && Zorlib_GetCurrentOperation()[0] == '\0',
          "empty operation name between operations");
    /* No success text is compared here, and the result is not required to be 1. The part number is
       checked below in either case. */
    Step("RecognizeTarget", Zorlib_RecognizeTarget(), NULL, recognizeFailures);
    printf("  part %s, flash %d KB at 0x%08x, SRAM %d KB, series %d\n", Text(Zorlib_GetMCUPartNo()),
           Zorlib_GetFlashSize(), Zorlib_GetFlashBaseAddress(), Zorlib_GetSRAMSize(), Zorlib_GetMCUSeries());
    CHECK(Zorlib_GetMCUPartNo() && strcmp(Zorlib_GetMCUPartNo(), "QZ3201C064") == 0,
          "the chip is identified");

    {
        char options[64];
        Step("GetOPTBytes", Zorlib_GetOPTBytes(options, (int32_t)sizeof options),
             "Getting option bytes successfully.", optionFailures);
    }
    Step("Erasechip", Zorlib_Erasechip(), "Chip erasing successfully.", eraseFailures);
    /* The read-back makes sense only after a successful download, and the comparison only after a
       successful read. A failed step is still checked for its text. */
    if (Step("Download flash", Zorlib_Download((const char*)image, 0x08000000, 4096, 1),
             "Programming successfully.", downloadFailures)) {
        /* Goes in as the buffer's size and comes back as the number of bytes read. */
        length = (int32_t)sizeof back;
        if (Step("Read flash", Zorlib_Read(back, 0x08000000, &length), "Reading successfully.",
                 readFailures)) {
            CHECK(length == 4096 && memcmp(back, image, 4096) == 0, "flash reads back as written");
        }
    }
    Step("ConfigReadProtect 1", Zorlib_ConfigReadProtect(1), "Setting read protection successfully.",
         protectFailures);
    /* Protection is taken off again, because later steps would otherwise meet a protected chip. */
    Step("ConfigReadProtect 0", Zorlib_ConfigReadProtect(0), "Setting read protection successfully.",
         protectFailures);

    {
        static Texts halt = {"Halt CPU failed.", NULL}, step = {"Step CPU failed.", NULL},
                     run = {"Run CPU failed.", NULL}, reset = {"Reset CPU failed.", NULL},
                     resetHalt = {"Reset And Halt CPU failed.", NULL},
                     isHalted = {"CPU is not halted.", NULL}, pc = {"Set PC value failed.", NULL};
        /* The order matters: the core has to be halted before the program counter is set and a
           single step is made, and the resets come last because they discard that state. */
        CHECK(Step("HaltCPU", Zorlib_HaltCPU(), "Halt CPU successfully.", halt), "halt");
        CHECK(Step("IsHaltCPU", Zorlib_IsHaltCPU(), "CPU is halted.", isHalted), "halted");
        CHECK(Step("SetPC", Zorlib_SetPC(0x20000101u), "Set PC value successfully.", pc), "set PC");
        CHECK(Step("StepCPU", Zorlib_StepCPU(), "Step CPU successfully.", step), "step");
        CHECK(Step("RunCPU", Zorlib_RunCPU(), "Run CPU successfully.", run), "run");
        CHECK(Step("ResetCPU", Zorlib_ResetCPU(), "Reset CPU successfully.", reset), "reset");
        CHECK(
            Step("ResetAndHaltCPU", Zorlib_ResetAndHaltCPU(), "Reset And Halt CPU successfully.", resetHalt),
            "reset and halt");
    }

    {
        uint32_t word = 0;
        uint32_t value = 0;
        char dump[512];
        int32_t dumpLength = (int32_t)sizeof dump;
        int32_t result;
        /* Word access reports success as 0, unlike the control exports around it, which return 1. */
        CHECK(Zorlib_WriteD32(0x20001000u, 0xC0FFEE11u) == 0, "WriteD32");
        CHECK(Zorlib_ReadD32(0x20001000u, &word) == 0 && word == 0xC0FFEE11u, "ReadD32 reads back 0x%08x",
              word);
        CHECK(Zorlib_HaltCPU() == 1, "halt before the register access");
        CHECK(Zorlib_WriteRegister(0x12345678u, 1) == 1, "WriteRegister r1");
        result = Zorlib_ReadRegister(&value, 1);
        CHECK(result == 0 && value == 0x12345678u, "ReadRegister r1: %d 0x%08x", result, value);
        /* Zorlib_ReadRegister returns 0 for success, so 1 is the refusal here. */
        CHECK(Zorlib_ReadRegister(&value, 20) == 1, "register 20 is refused");
        CHECK(Zorlib_GetRegister(dump, &dumpLength) == 1 && dumpLength > 0, "GetRegister");
        /* The precision bounds the output by the reported length and by 60 characters, so the dump
           does not need a terminator. */
        printf("  registers: %.*s\n", dumpLength > 60 ? 60 : (int)dumpLength, dump);
        CHECK(Zorlib_SelectAP(0) == 1, "SelectAP 0");
        CHECK(Zorlib_ReadDP(0, &word) == 1 && word != 0, "ReadDP DPIDR 0x%08x", word);
        CHECK(Zorlib_GetDAP() != NULL, "access-port table");
        CHECK(Zorlib_WriteIR(0xE) == 0, "no JTAG chain on SWD");
    }

    if (Step("Download SRAM", Zorlib_Download((const char*)image, 0x20002000, 16, 0),
             "Programming successfully.", downloadFailures)) {
        uint32_t word = 0;
        /* Comparing bytes instead of a number keeps the check independent of the host's byte
           order. The four bytes expected are 3, 10, 17 and 24. */
        CHECK(Zorlib_ReadD32(0x20002000u, &word) == 0 && memcmp(&word, image, 4) == 0,
              "SRAM download reads back");
    }
    length = 64;
    Step("EasyRead SRAM", Zorlib_EasyRead(back, 0x20002000, &length), NULL, readFailures);

    {
        const char** list = Zorlib_GetChipNoList();
        CHECK(list != NULL && Zorlib_GetMCUMapSize() > 0 && list[0] != NULL, "chip list");
        /* Only the array is freed, not the strings. The cast drops the const-qualified pointer
           type that free does not take. */
        free((void*)list);
    }
    CHECK(Step("DisConnect", Zorlib_DisConnect(), "Disconnection successful.", disconnectFailures),
          "disconnect");
    CHECK(Zorlib_GetTargetConnectState() == 0 && Zorlib_GetFlashSize() == 0, "disconnected");
    /* No new probe selection is made, so this also shows that a connection can be opened again
       after a disconnect. */
    Step("ConnectByPartNo", Zorlib_ConnectByPartNo("QZ3201C064"), "Connection successful.", byPartFailures);
    /* The chip may refuse this connection, and then there is nothing to disconnect. */
    if (Zorlib_GetTargetConnectState() != 0) {
        CHECK(Step("DisConnect", Zorlib_DisConnect(), "Disconnection successful.", disconnectFailures),
              "disconnect after connecting by part number");
    }
}

/* Runs while the poller is still calling the exports, so it also tests that the texts can be asked
   for as the target object goes away. The state -1 marks that no object is left, in contrast to
   the 0 after a disconnect. */
static void Release(void) {
    CHECK(Zorlib_UnInit() == 1, "UnInit");
    CHECK(Zorlib_GetTargetConnectState() == -1, "no target object after UnInit");
    CHECK(Zorlib_GetLastOperationState() == NULL, "no state text after UnInit");
}

int main(int argc, char** argv) {
    char socketPath[128];
    pthread_t poller;
    if (argc != 3) {
        fprintf(stderr, "usage: %s QZSIM SCENARIO\n", argv[0]);
        /* 2 stands for wrong usage, 1 for a failed run. */
        return 2;
    }
    /* The process id keeps the sockets of parallel runs apart. */
    snprintf(socketPath, sizeof socketPath, "/tmp/zorlib-host-%ld.sock", (long)getpid());
    if (!StartSimulator(argv[1], argv[2], socketPath)) {
        fprintf(stderr, "qzsim did not start\n");
        /* The simulator may have started without ever getting ready, so it is stopped on this path
           too. */
        StopSimulator();
        return 1;
    }
    /* Set before any export is called and before the second thread exists, because setenv must not
       run while another thread reads the environment. */
    setenv("QZDAP_VUSB", socketPath, 1);

    pthread_create(&poller, NULL, Poll, NULL);
    Cycle();
    /* The release comes before the poller is stopped, and the simulator goes last, so it can still
       answer while the library lets go of the probe. */
    Release();
    __atomic_store_n(&pollStop, 1, __ATOMIC_RELEASE);
    pthread_join(poller, NULL);
    StopSimulator();
    unlink(socketPath);

    printf("poller: %ld samples, last name \"%s\", highest progress %d%%\n", pollSamples, pollLastName,
           pollMaxPercent);
    CHECK(pollBadTexts == 0, "poller saw %ld unreadable texts or percentages", pollBadTexts);
    /* Without at least one sample, the check for bad texts would pass without having tested
       anything. */
    CHECK(pollSamples > 0, "poller ran");
    printf("%s\n", failures ? "FAILED" : "PASSED");
    return failures ? 1 : 0;
}
