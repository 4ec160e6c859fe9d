#pragma once

#include <string>
#include <vector>

#include "platform/maxsdk/sdk/ClassDesc.h"

class ClassDirectory;

// A plug-in library loaded as the host loads one: dlopen, then the attach
// entry, then its classes through the four exports. It stays loaded for
// the life of the process, as the host keeps its plug-ins.
class LoadedPlugin {
public:
    // Loads path and attaches it; on failure error holds a one-line reason
    // and the result lacks a handle.
    static LoadedPlugin Load(const std::string& path, std::string& error);

    bool IsLoaded() const { return handle_ != nullptr; }
    const std::wstring& Description() const { return description_; }
    unsigned long Version() const { return version_; }
    // Descriptors 0 .. LibNumberClasses() - 1, in the plug-in's order.
    const std::vector<ClassDesc*>& Classes() const { return classes_; }
    // Asks the plug-in for descriptor i again.
    ClassDesc* ClassAt(int i) const;
    // Adds every class to directory.
    void Register(ClassDirectory& directory) const;

private:
    void* handle_ = nullptr;
    ClassDesc* (*classDesc_)(int) = nullptr;
    std::wstring description_;
    unsigned long version_ = 0;
    std::vector<ClassDesc*> classes_;
};
