// The phone core links no Qt, so none of Qt's headers are in its reach.
#include "phone/phone_session.h"
#include <QString>
