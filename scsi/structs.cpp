// Compiles the shared transport structures in every build, so their layout
// assertions hold on each target.
#include "scsi/aspi.h"
#include "scsi/stiscsi.h"
