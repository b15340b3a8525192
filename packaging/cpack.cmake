# The Debian package of everything the project installs, built by CPack's DEB generator from
# the same install rules as `cmake --install` (scripts/package.sh builds it).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessvarn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tessvarn developers")
set(CPACK_PACKAGE_CONTACT "${TESSVARN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "download address to Thunder, FlashGet and QQDL link converter")
# The long description in English, then in Simplified Chinese (a binary package has one
# Description field; its translations otherwise live only in the archive's Translation files).
set(CPACK_PACKAGE_DESCRIPTION [=[
Tessvarn turns a direct download address into the links that the download
managers Thunder (thunder://), FlashGet (Flashget://) and QQ Whirlwind
(qqdl://) accept. Given the address of a netdisk share page, its window loads
the page in a hidden browser that keeps nothing on disk, finds the page's
download link and converts its target.

The command tessvarn-links makes the same links for scripts and other download
tools, and decodes such links back into their direct addresses.

Tessvarn 把直接下载地址转换为迅雷（thunder://）、快车（Flashget://）和
QQ 旋风（qqdl://）下载工具所接受的链接。输入网盘分享页面的地址，它的窗口
会在一个不在磁盘上保存任何内容的隐藏浏览器中加载该页面，找到页面上的下载
链接并转换其目标地址。

命令 tessvarn-links 为脚本和其他下载工具生成同样的链接，也能把这些链接还原
为直接下载地址。]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# dpkg-shlibdeps names the packages of every library that the programs and the browser
# engine's module link: WebKitGTK, wxWidgets, ICU and what they stand on.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A font that holds the captions' Chinese characters, without which the window can't be read
# (SimSun is never packaged): the serif faces first, as the captions ask for one. The engine
# process keeps its views on an X server of its own, away from the person's display: Xvfb.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk | fonts-arphic-uming | fonts-wqy-zenhei, xvfb")
# tessvarn-links open hands addresses to the desktop's opener (GIO's, else xdg-open) and tells
# refusals through its notifications.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libglib2.0-bin, xdg-utils, libnotify-bin")
# What tessvarn-links resolve hands its addresses to (--aria2, --aria2-rpc) and the tool its
# manual spreads a long list over many machines with.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "aria2, parallel")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
