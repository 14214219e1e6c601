// Keeps the tool library non-empty before any writer exists.
