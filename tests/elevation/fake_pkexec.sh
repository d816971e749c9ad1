#!/bin/sh
# Stands in for pkexec where the test needs pkexec's failures word for word:
# writes $TOLVEX_FAKE_PKEXEC_SAYS (a printf format) to standard error and
# ends with $TOLVEX_FAKE_PKEXEC_STATUS, reading nothing.
printf "$TOLVEX_FAKE_PKEXEC_SAYS" >&2
exit "$TOLVEX_FAKE_PKEXEC_STATUS"
