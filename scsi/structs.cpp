// Compiles the shared transport structures in every build, so their layout
// assertions hold on each target. The stand-in libraries include the same
// headers, so the driver and the stand-ins agree to the byte.
#include "scsi/aspi.h"
#include "scsi/stiscsi.h"
