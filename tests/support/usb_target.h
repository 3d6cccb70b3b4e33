#pragma once
// Where the USB driver looks for devices in a test.

#include <chrono>

// Points the USB driver at the USB/IP server on loopback port `port` (a RecorderFixture, a
// RecorderProcess or a test's own server), and at nothing else. Transfers of the devices
// opened from then on wait at most `transfer_timeout` (the setting "Driver"/"TransferTimeout";
// tests of a recorder that stops answering give a short one).
void UseUsbIpServer(int port);
void UseUsbIpServer(int port, std::chrono::milliseconds transfer_timeout);
