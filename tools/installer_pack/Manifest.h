#pragma once

#include <string>
#include <vector>

#include "tools/installer_pack/PayloadWriter.h"

// A packing manifest: one record a line, "key<TAB>file name<TAB>source file";
// empty lines and lines starting with '#' are passed over. A relative source
// is found from the manifest's folder.
// Fills records with the sources' bytes, or returns false with error set:
// a missing source, a key given twice, a name or key too long.
bool ReadManifest(const std::string& path, std::vector<PackRecord>* records, std::string* error);
// The same checks for one more record.
bool AcceptRecord(const std::vector<PackRecord>& records, const PackRecord& record, std::string* error);
