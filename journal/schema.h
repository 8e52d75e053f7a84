// The schemas of the local journal (SQLite) and of the shop database
// (PostgreSQL), each a list of steps: step N brings a database from version
// N-1 to N. A new version is one more step at the end of its list; released
// steps never change, since databases out there were made by them.
#pragma once

#include <vector>

namespace vostrel {

struct SchemaStep {
    int version; // the version this step makes
    std::vector<const char *> statements;
};

// Local journal: PRAGMA user_version holds the version.
const std::vector<SchemaStep> &localSchemaSteps();
// Shop database: everything in the schema "vostreltool", the version in its
// table schema_version.
const std::vector<SchemaStep> &shopSchemaSteps();

int newestVersion(const std::vector<SchemaStep> &steps);

} // namespace vostrel
