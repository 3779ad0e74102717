#pragma once

#include "DeviceAccess.h"
#include "HidDevice.h"

#include <chrono>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

struct CliOptions;

// What more than one command says, and how long they wait for a communicator.

// --wait as a wait, never shorter than the time a device plugged in already takes to be
// opened.
std::chrono::milliseconds attachWait(const CliOptions& options);
// No communicator came within --wait: "no communicator found within 1 second", or, when one is
// listed but cannot be opened, one line naming its node and what gives access to it.
QString noCommunicatorMessage(const CliOptions& options, const ClosedCommunicator& closed);
// One listed but not opened: where it is, why as this system has it, and what to do.
QString noAccessMessage(const QString& node, AccessRefusal refusal = platformAccessRefusal());
// Why a listed communicator is left closed: no access, or another program of ours holds it.
QString closedMessage(const ClosedCommunicator& closed);
// A command works with one communicator and never picks one of several silently: the message
// that lists them, when more than one is attached; nothing otherwise.
std::optional<QString> severalCommunicatorsMessage(const QList<ListedCommunicator>& listed);
QString unpluggedMessage();
// The signal that stopped a command (interruptSignal): "interrupted (Ctrl+C)", "terminated
// (SIGTERM)", "hung up (SIGHUP)"; and its exit code as a shell gives it, 128 and the signal.
QString interruptName();
int interruptExit();
// "\n  Monitoring station 1: Port (PORT1)" for each key, the setting as the window names it.
QString listedSettings(const QStringList& keys, const QString& indent = QStringLiteral("  "));
