/* A stand-in for the NVIDIA management library, loaded by the engine tests in its place through
 * LD_LIBRARY_PATH. Its devices come from the environment at nvmlInit:
 *   TAMRIX_FAKE_NVML = "<driver version>|<device>|<device>..."
 *   device           = "name,major,minor,cores,max_sm_clock_mhz,total_mib,free_mib,uuid"
 * Unset, nvmlInit fails as a machine without the driver would. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MAX_DEVICES 8

typedef struct {
  char name[96];
  int major, minor;
  unsigned int cores, clock;
  unsigned long long total, free;
  char uuid[96];
} Device;

typedef struct {
  unsigned int version;
  unsigned long long total, reserved, free, used;
} Memory;

static Device devices[MAX_DEVICES];
static unsigned int device_count = 0;
static char driver[96];

int nvmlInit_v2(void) {
  const char* spec = getenv("TAMRIX_FAKE_NVML");
  device_count = 0;
  if (spec == NULL) return 9; /* driver not loaded */
  char copy[4096];
  snprintf(copy, sizeof copy, "%s", spec);
  char* save = NULL;
  char* part = strtok_r(copy, "|", &save);
  if (part == NULL) return 9;
  snprintf(driver, sizeof driver, "%s", part);
  while ((part = strtok_r(NULL, "|", &save)) != NULL && device_count < MAX_DEVICES) {
    Device* d = &devices[device_count];
    unsigned long long total_mib = 0, free_mib = 0;
    if (sscanf(part, "%95[^,],%d,%d,%u,%u,%llu,%llu,%95s", d->name, &d->major, &d->minor, &d->cores, &d->clock,
               &total_mib, &free_mib, d->uuid) == 8) {
      d->total = total_mib * 1024ULL * 1024ULL;
      d->free = free_mib * 1024ULL * 1024ULL;
      ++device_count;
    }
  }
  return 0;
}

int nvmlShutdown(void) { return 0; }

const char* nvmlErrorString(int rc) { return rc == 9 ? "Driver Not Loaded" : "Unknown Error"; }

int nvmlSystemGetDriverVersion(char* out, unsigned int length) {
  snprintf(out, length, "%s", driver);
  return 0;
}

int nvmlDeviceGetCount_v2(unsigned int* count) {
  *count = device_count;
  return 0;
}

int nvmlDeviceGetHandleByIndex_v2(unsigned int index, void** device) {
  if (index >= device_count) return 2;
  *device = &devices[index];
  return 0;
}

int nvmlDeviceGetMemoryInfo_v2(void* device, Memory* memory) {
  const Device* d = device;
  memory->total = d->total;
  memory->free = d->free;
  memory->used = d->total - d->free;
  memory->reserved = 0;
  return 0;
}

int nvmlDeviceGetName(void* device, char* out, unsigned int length) {
  snprintf(out, length, "%s", ((const Device*)device)->name);
  return 0;
}

int nvmlDeviceGetUUID(void* device, char* out, unsigned int length) {
  snprintf(out, length, "%s", ((const Device*)device)->uuid);
  return 0;
}

int nvmlDeviceGetCudaComputeCapability(void* device, int* major, int* minor) {
  *major = ((const Device*)device)->major;
  *minor = ((const Device*)device)->minor;
  return 0;
}

int nvmlDeviceGetNumGpuCores(void* device, unsigned int* cores) {
  *cores = ((const Device*)device)->cores;
  return 0;
}

int nvmlDeviceGetMaxClockInfo(void* device, int type, unsigned int* clock) {
  (void)type;
  *clock = ((const Device*)device)->clock;
  return 0;
}
