#pragma once
#include "platform/InstanceLock.h"

#include <functional>
#include <string>

// The client's single-instance lock as both programs take or probe it: the machine-wide lock
// file, or, when something another user planted at its name (a link, a pipe, a folder) keeps it
// from being used, a per-user fallback lock in the private runtime folder. What was found is
// reported in one note, and nothing planted is followed or changed. Whoever holds either file
// holds the name, so a client on the fallback and a later one on the machine-wide file (the
// planted thing removed meanwhile) still exclude each other.
class MachineInstanceLock : public IInstanceLock
{
public:
    using Note = std::function<void(const std::wstring&)>;
    // `note` takes the one line about a planted name; empty: the program's debug log when it
    // is on, else standard error.
    explicit MachineInstanceLock(Note note = {});

    LockResult Acquire(const std::wstring& name) override;
    void Release() override;

    // The file that holds the name for this process; empty when none does.
    const std::string& HeldPath() const { return m_strHeld; }

    static std::string FallbackPath(const std::wstring& name, bool createFolder);

private:
    void Tell(const std::wstring& strLine) const;

    FileInstanceLock m_primary;
    FileInstanceLock m_fallback;
    Note m_note;
    std::string m_strHeld;
};
