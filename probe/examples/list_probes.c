/* Lists the probes on the USB bus (or on the simulator's virtual bus when QZDAP_VUSB is set),
 * opens each one that has a serial and shows its transport and product id. */
#include <QZDap.h>
#include <stdio.h>
#include <stdlib.h>

int main(void) {
    static char storage[QZDAP_SERIAL_SLOTS][QZDAP_SERIAL_SIZE];
    char* serials[QZDAP_SERIAL_SLOTS];
    for (int i = 0; i < QZDAP_SERIAL_SLOTS; ++i)
        serials[i] = storage[i];

    if (!QZDAP_DLL_Init()) {
        fprintf(stderr, "cannot initialise the probe library\n");
        return 1;
    }
    const int32_t count = HIDDev_GetDeviceNum(serials);
    if (count <= 0) {
        printf("No probe found.\n");
        QZDAP_DLL_DeInit();
        return 1;
    }
    printf("%d probe(s) found.\n", (int)count);
    int shown = 0;
    for (int i = 0; i < QZDAP_SERIAL_SLOTS; ++i) {
        if (storage[i][0] == '\0')
            continue;
        ++shown;
        printf("  %-4s %-2d serial %s", i < 10 ? "HID" : "bulk", i < 10 ? i : i - 10, storage[i]);
        if (HIDDev_SelectIndex(storage[i]) != 0 || HIDDev_Open() != 0) {
            printf(": cannot open\n");
            continue;
        }
        char product[2] = {0, 0};
        HIDDev_Product(0, product, 2);
        printf(": opened, product id 0x%04X\n",
               (unsigned)((unsigned char)product[0] | ((unsigned char)product[1] << 8)));
        HIDDev_Close();
    }
    if (shown < count)
        printf("  and %d probe(s) with an empty serial\n", (int)(count - shown));
    QZDAP_DLL_DeInit();
    return EXIT_SUCCESS;
}
