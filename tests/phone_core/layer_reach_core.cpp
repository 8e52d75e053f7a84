// Everything the phone core offers is in reach of a program that links it.
#include "link/dynamic_library.h"
#include "phone/block_transfer.h"
#include "phone/connect_sequence.h"
#include "phone/phone_poll.h"
#include "phone/phone_session.h"
#include "phone/phone_texts.h"
