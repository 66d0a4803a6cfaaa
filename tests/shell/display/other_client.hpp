#pragma once
bool hold_key_in_other_client(const char* keysym_name, bool control, bool alt);
void release_key_in_other_client();
// One request and its reply from another client, to wake the display server: on a loaded machine
// key presses were seen to reach the program only once some other client spoke.
void round_trip_from_other_client();
