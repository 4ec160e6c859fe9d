#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "max/framework/ClassDescriptors.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/SimulatorDescriptor.h"
#include "max/simulator/params/ParamIds.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/win/dialogs/MessageBox.h"

// A fresh host scene with the simulator's classes loaded, in a folder of
// its own.
class SimulatorFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() /
                 ("simulator_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // The host keeps its settings (the menu contexts the first
        // simulator registers) under the documents folder: not the user's.
        const char* documents = std::getenv("XDG_DOCUMENTS_DIR");
        oldDocuments = documents ? std::optional<std::string>(documents) : std::nullopt;
        setenv("XDG_DOCUMENTS_DIR", (folder / "home").c_str(), 1);
        ClassDirectory& classes = core().GetClassDirectory();
        for (int index : {0, 2, 3})
            if (!classes.FindClass(ClassDescriptorAt(index)->SuperClassID(), ClassDescriptorAt(index)->ClassID()))
                classes.AddClass(ClassDescriptorAt(index));
        core().ResetScene();
        core().SetQuietMode(0);
        MessageBoxes::Clear();
    }
    void TearDown() override
    {
        core().ResetScene();
        core().SetQuietMode(0);
        MessageBoxes::Clear();
        if (oldDocuments)
            setenv("XDG_DOCUMENTS_DIR", oldDocuments->c_str(), 1);
        else
            unsetenv("XDG_DOCUMENTS_DIR");
        std::filesystem::remove_all(folder);
    }
    static Interface& core() { return *GetCOREInterface(); }

    // A simulator made as a script makes one, on a node of that name.
    static CSimulator* NewSimulator(const wchar_t* name, INode** node = nullptr)
    {
        auto* simulator = static_cast<CSimulator*>(
            static_cast<Animatable*>(core().CreateInstance(GEOMOBJECT_CLASS_ID, CSimulator::kClassID)));
        INode* made = core().CreateObjectNode(simulator, name);
        BindNewSimulatorNode(made);
        if (node)
            *node = made;
        return simulator;
    }
    // A simulator whose node stands at (10, 0, 0), reading its cache from
    // the sequence prefix in the test's folder.
    CSimulator* NewSimulatorReading(const std::string& prefix, INode** node)
    {
        CSimulator* simulator = NewSimulator(L"Sim01", node);
        Matrix3 at;
        at.SetTrans(Point3(10, 0, 0));
        (*node)->SetNodeTM(0, at);
        simulator->RendPB()->SetValue(rendpb::rendinput, 0, std::wstring(prefix.begin(), prefix.end()));
        return simulator;
    }

    std::filesystem::path folder;
    std::optional<std::string> oldDocuments;
};
