'use strict';
// The module itself is native; this file lets `require('larkspire-passkey')` find it.
module.exports = require('./larkspire-passkey.node');
