#pragma once
bool hold_key_in_other_client(const char* keysym_name, bool control, bool alt);
void release_key_in_other_client();
