#include "HeapPages.h"

#include <malloc.h>

void ReturnFreeHeapPages() { malloc_trim(0); }
