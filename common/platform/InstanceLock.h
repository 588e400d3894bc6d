#pragma once
#include <string>

enum class LockResult
{
    Acquired,       // this process now holds the name
    AlreadyExists,  // another process holds it
    OtherError,     // the name could not be taken for another reason (no permission, ...)
};

// A machine-wide named lock that the kernel releases when its holder dies.
class IInstanceLock
{
public:
    virtual ~IInstanceLock() = default;
    virtual LockResult Acquire(const std::wstring& name) = 0;
    virtual void Release() = 0;
};

// flock() on a file named after the lock's name without any "Global\" style prefix, in the
// machine-wide lock folder (see InstanceNames.h), or at a path the caller names.
class FileInstanceLock : public IInstanceLock
{
public:
    FileInstanceLock() = default;
    ~FileInstanceLock() override;
    FileInstanceLock(const FileInstanceLock&) = delete;
    FileInstanceLock& operator=(const FileInstanceLock&) = delete;

    LockResult Acquire(const std::wstring& name) override;
    void Release() override;
    // The same for the lock file at `path`.
    LockResult AcquireFile(const std::string& path);

    static std::string LockFilePath(const std::wstring& name);
    // What stands at `path` that a lock cannot use, for one log line ("a symbolic link", "a
    // folder owned by uid 1001", ...); empty when nothing odd is there.
    static std::string DescribeObstacle(const std::string& path);

private:
    int m_fd = -1;
};
