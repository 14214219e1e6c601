/* A stand-in for the dialog toolkit's library that exports none of its
   functions: a machine whose GTK cannot be used, for the test that the
   engine then shows its dialogs as it does without a display. */
int zt_stub_gtk_exports_nothing_else;
