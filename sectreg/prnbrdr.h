// The message box: one line of text in a double frame, drawn on the console.
#pragma once

// Draws the box for errormsg (code page 866, at most 75 characters) starting at the cursor,
// the frame in colour u and the text in colour 7, then writes "\r" to the standard output.
// A longer text is drawn whole from the left edge.
void prnborder(const char* errormsg, int u);
