// Qt SQL connections of the journal: each object (a local journal, a shop
// database) has a connection of its own, named uniquely, made and dropped on
// the thread that uses it.
#pragma once

#include <QString>

namespace vostrel {

// "vostrel-<kind>-<n>", never the same twice in a process.
QString uniqueConnectionName(const char *kind);

// Closes and removes the connection, if there is one; no query of it may be
// alive.
void dropConnection(const QString &name);

} // namespace vostrel
