#pragma once
// Where the USB driver looks for devices in a test.

// Points the USB driver at the USB/IP server on loopback port `port` (a RecorderFixture, a
// RecorderProcess or a test's own server), and at nothing else.
void UseUsbIpServer(int port);
