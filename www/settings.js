"use strict";
// Connects the settings page to the shell through the command bridge; its handlers come with the commands they call.
