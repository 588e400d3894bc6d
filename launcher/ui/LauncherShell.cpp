/*
 * Carries out the shell services the start window asks for, using Qt and the standard library. It
 * finds and messages the running client through a local-socket messenger, starts the client and
 * the installer as detached processes, and sleeps the calling thread. It also ends the process at
 * once and puts up modal question and information boxes over an owner widget. The methods share no
 * state, and each builds what it needs per call.
 */
#include "ui/LauncherShell.h"

#include "platform/ProcessMessenger.h"
#include "widgets/KoreanMessageBox.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

bool LauncherShell::ClientWindowExists()
{
    // The client serves its messenger from its main frame's creation on; a stranger holding
    // the name is not our client.
    return LocalSocketMessenger::IsServed(LocalSocketMessenger::DefaultServerName(), 500);
}

bool LauncherShell::SendDuplicateProcessMessage(const std::wstring& strSender)
{
    LocalSocketMessenger messenger(LocalSocketMessenger::DefaultServerName());
    // The sender text travels with the duplicate-process message as its second field; the result
    // tells whether sending succeeded.
    return messenger.Send(QString::fromLatin1(kDuplicateProcessMessage), QString::fromStdWString(strSender));
}

void LauncherShell::StartClient(const std::wstring& strProgram, const std::vector<std::wstring>& args)
{
    QStringList list;
    for (const std::wstring& arg : args) {
        list << QString::fromStdWString(arg);
    }
    // The launcher does not wait for the client, and the result of startDetached is not checked;
    // ExecMainCid instead polls for the client's messenger.
    QProcess::startDetached(QString::fromStdWString(strProgram), list);
}

bool LauncherShell::RunInstaller(const std::wstring& strPath, const InstallerHandOver& handOver)
{
    QProcess process;
    process.setProgram(QString::fromStdWString(strPath));
    // Starts from the launcher's own environment and adds three variables, so the installer gets
    // the launcher folder, its command line and the server version.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVANTA_LAUNCHER_DIR"), QString::fromStdWString(handOver.strLauncherDir));
    env.insert(QStringLiteral("ORVANTA_LAUNCHER_ARGS"), QString::fromStdWString(handOver.strLauncherArgs));
    env.insert(QStringLiteral("ORVANTA_UPDATE_VERSION"), QString::fromStdWString(handOver.strVersion));
    process.setProcessEnvironment(env);
    // True only when the process could be started; on false the window gives up the installer and
    // falls back to the client.
    return process.startDetached();
}

void LauncherShell::Sleep(unsigned int nMilliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(nMilliseconds));
}

void LauncherShell::EndProcess(int nExitCode)
{
    // Workers may still run; they end with the process, nothing waits for them.
    std::fflush(nullptr);
    // _Exit runs no atexit handlers, no static destructors and no stream flushes, so every C
    // output stream is flushed by hand just before it.
    std::_Exit(nExitCode);
}

bool LauncherShell::AskYesNo(QWidget* pOwner, const std::wstring& strCaption, const std::wstring& strText)
{
    const auto box = MakeKoreanMessageBox(QMessageBox::Question, QString::fromStdWString(strCaption),
                                          QString::fromStdWString(strText), QMessageBox::Yes | QMessageBox::No, pOwner);
    // No is the default button, so pressing Enter keeps the update running.
    box->setDefaultButton(QMessageBox::No);
    return box->exec() == QMessageBox::Yes;
}

void LauncherShell::ShowInformation(QWidget* pOwner, const std::wstring& strCaption, const std::wstring& strText)
{
    const auto box = MakeKoreanMessageBox(QMessageBox::Information, QString::fromStdWString(strCaption),
                                          QString::fromStdWString(strText), QMessageBox::Ok, pOwner);
    // Blocks in a modal loop until the box is dismissed; the answer is not used.
    box->exec();
}
