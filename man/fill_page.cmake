# cmake -DIN=... -DOUT=... -DPROJECT_VERSION=... -DTESSVARN_RELEASE_DATE=... -P fill_page.cmake
# Fills a translated page's template with the version and its date, as configure_file does
# for the English pages.
configure_file(${IN} ${OUT} @ONLY)
