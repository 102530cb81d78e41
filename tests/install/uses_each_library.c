/* Built against the installed headers and libraries alone (pkg-config): calls one export of each
 * library, none of which needs a probe. Exit code 0 when every answer is the expected one. */
#include <QZDap.h>
#include <Zorlib.h>
#include <qz_mcu_dll.h>

#include <stdio.h>

int main(void) {
    int failures = 0;
    if (!QZ32MCU_InitParaByPartNo("QZ3201C064") || QZ32MCU_GetFlashSize() != 64) {
        fprintf(stderr, "QZ_MCU_DLL: the 64 KB part is not known\n");
        ++failures;
    }
    const int32_t percent = Zorlib_GetRealTimeProportion();
    if (percent < 0 || percent > 100) {
        fprintf(stderr, "Zorlib: progress %d outside 0..100\n", (int)percent);
        ++failures;
    }
    {
        /* DAP_Info with no probe open: nothing is sent, and that is not success. */
        uint8_t request[2] = {0x00, 0x04};
        uint8_t reply[64] = {0};
        uint8_t* requests[1] = {request};
        uint8_t* replies[1] = {reply};
        int32_t requestLengths[1] = {(int32_t)sizeof request};
        int32_t replyLengths[1] = {(int32_t)sizeof reply};
        if (QZDAP_Commands(1, requests, requestLengths, replies, replyLengths) == 0) {
            fprintf(stderr, "QZDap: an exchange with no probe open answered success\n");
            ++failures;
        }
    }
    printf("installed libraries: %s\n", failures ? "FAILED" : "OK");
    return failures ? 1 : 0;
}
