// The worker sits above the phone core, in the same folder: still out of reach.
#include "phone/phone_session.h"
#include "phone/worker_thread.h"
