// A raw OPC UA client over TCP, built from node-opcua's encoders alone: the
// handshake, a channel without security, an anonymous session, and requests
// sent as they are given. It does what no well-behaved client does when told
// to: stops reading its replies, sends chunks of a message that never ends,
// asks for more than a server allows.
import net from 'node:net';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const types = require('node-opcua-types');
const { BinaryStream } = require('node-opcua-binary-stream');
const { encodeExpandedNodeId, decodeExpandedNodeId } = require('node-opcua-basic-types');
const { getStandardDataTypeFactory } = require('node-opcua-factory');
const { AttributeIds, BrowseDirection, NodeClass } = require('node-opcua-data-model');
const { TimestampsToReturn } = require('node-opcua-data-value');
const { ObjectIds, ReferenceTypeIds } = require('node-opcua-constants');

export { types, AttributeIds, NodeClass, ObjectIds, ReferenceTypeIds, TimestampsToReturn };
export const ENDPOINT = 'opc.tcp://127.0.0.1:4840';
const SECURITY_NONE = 'http://opcfoundation.org/UA/SecurityPolicy#None';
const CHUNK_BYTES = 65536;

function encodeBody(request) {
  const stream = new BinaryStream(request.binaryStoreSize() + 64);
  encodeExpandedNodeId(request.schema.encodingDefaultBinary, stream);
  request.encode(stream);
  return stream.buffer.subarray(0, stream.length);
}

function decodeBody(body) {
  const stream = new BinaryStream(body);
  const response = getStandardDataTypeFactory().constructObject(decodeExpandedNodeId(stream));
  response.decode(stream);
  return response;
}

const uint32s = (...values) => {
  const buffer = Buffer.alloc(4 * values.length);
  values.forEach((value, i) => buffer.writeUInt32LE(value >>> 0, 4 * i));
  return buffer;
};
const string = (text) => {
  if (text === null) return uint32s(0xffffffff);
  const bytes = Buffer.from(text, 'utf8');
  return Buffer.concat([uint32s(bytes.length), bytes]);
};
const frame = (type, chunk, ...parts) => {
  const body = Buffer.concat(parts);
  return Buffer.concat([Buffer.from(type + chunk, 'ascii'), uint32s(8 + body.length), body]);
};

// A String or ByteString at `offset`: the offset after it.
const skipString = (buffer, offset) => {
  const length = buffer.readInt32LE(offset);
  return offset + 4 + Math.max(length, 0);
};

export class RawClient {
  // Connects and completes HEL/ACK; `open` also opens the channel, and
  // `session` makes and activates an anonymous session on it.
  static async connect({ open = true, session = true, sessionTimeoutMs = undefined } = {}) {
    const socket = net.connect(4840, '127.0.0.1');
    await new Promise((resolve, reject) => {
      socket.once('connect', resolve);
      socket.once('error', reject);
    });
    const client = new RawClient(socket);
    await client.hello();
    if (open) await client.openChannel();
    if (session) client.created = await client.openSession(sessionTimeoutMs);
    return client;
  }

  constructor(socket) {
    this.socket = socket;
    this.received = Buffer.alloc(0);
    this.receivedBytes = 0;
    this.repliesReceived = 0;
    this.pending = new Map();
    this.partial = new Map();
    this.nextRequestId = 1;
    this.sequence = 1;
    this.channelId = 0;
    this.tokenId = 0;
    this.authenticationToken = null;
    this.error = null;
    this.gone = false;
    this.closed = new Promise((resolve) => socket.once('close', () => resolve(Date.now())));
    socket.on('data', (data) => this.take(data));
    socket.on('error', () => {});
    socket.once('close', () => {
      this.gone = true;
      this.failAll(new Error(`connection closed${this.errorText()}`));
    });
  }

  errorText() {
    return this.error ? ` (ERR ${this.error.status}: ${this.error.reason})` : '';
  }

  failAll(error) {
    for (const { reject } of this.pending.values()) reject(error);
    this.pending.clear();
  }

  take(data) {
    this.receivedBytes += data.length;
    this.received = Buffer.concat([this.received, data]);
    while (this.received.length >= 8) {
      const size = this.received.readUInt32LE(4);
      if (this.received.length < size) return;
      const message = this.received.subarray(0, size);
      this.received = this.received.subarray(size);
      this.dispatch(message.toString('ascii', 0, 3), message.toString('ascii', 3, 4), message);
    }
  }

  dispatch(type, chunk, message) {
    if (type === 'ACK') return this.settle(0, message);
    if (type === 'ERR') {
      const reasonLength = message.readInt32LE(12);
      this.error = {
        status: `0x${message.readUInt32LE(8).toString(16).padStart(8, '0').toUpperCase()}`,
        reason: reasonLength > 0 ? message.toString('utf8', 16, 16 + reasonLength) : '',
      };
      return this.failAll(new Error(`ERR ${this.error.status}: ${this.error.reason}`));
    }
    let offset = 12;
    if (type === 'OPN') offset = skipString(message, skipString(message, skipString(message, 12)));
    else offset = 16;
    const requestId = message.readUInt32LE(offset + 4);
    const body = message.subarray(offset + 8);
    const parts = this.partial.get(requestId) ?? [];
    parts.push(body);
    if (chunk === 'C') return this.partial.set(requestId, parts);
    this.partial.delete(requestId);
    if (chunk === 'A') return this.settle(requestId, null, new Error('the server aborted the reply'));
    this.settle(requestId, Buffer.concat(parts));
  }

  settle(requestId, body, error = null) {
    const waiter = this.pending.get(requestId);
    if (!waiter) return;
    this.pending.delete(requestId);
    if (error) return waiter.reject(error);
    if (requestId === 0) return waiter.resolve(body);
    this.repliesReceived++;
    try {
      waiter.resolve(decodeBody(body));
    } catch (failure) {
      waiter.reject(failure);
    }
  }

  // A request made after the connection closed fails at once: its close
  // has come and gone.
  expect(requestId) {
    if (this.gone) return Promise.reject(new Error(`connection closed${this.errorText()}`));
    return new Promise((resolve, reject) => this.pending.set(requestId, { resolve, reject }));
  }

  write(bytes) {
    return new Promise((resolve) => this.socket.write(bytes, () => resolve()));
  }

  async hello() {
    const acked = this.expect(0);
    await this.write(frame('HEL', 'F', uint32s(0, CHUNK_BYTES, CHUNK_BYTES, 0, 0), string(ENDPOINT)));
    await acked;
  }

  async openChannel() {
    const request = new types.OpenSecureChannelRequest({
      clientProtocolVersion: 0,
      requestType: types.SecurityTokenRequestType.Issue,
      securityMode: types.MessageSecurityMode.None,
      requestedLifetime: 600000,
    });
    const requestId = this.nextRequestId++;
    const answered = this.expect(requestId);
    await this.write(frame('OPN', 'F', uint32s(0), string(SECURITY_NONE), string(null), string(null),
      uint32s(this.sequence++, requestId), encodeBody(request)));
    const response = await answered;
    this.channelId = response.securityToken.channelId;
    this.tokenId = response.securityToken.tokenId;
  }

  async openSession(requestedSessionTimeout = 600000) {
    const created = await this.request(new types.CreateSessionRequest({
      clientDescription: { applicationUri: 'urn:raw-client', applicationName: { text: 'raw client' }, applicationType: types.ApplicationType.Client },
      endpointUrl: ENDPOINT,
      sessionName: 'raw client',
      requestedSessionTimeout,
    }));
    const refused = created.responseHeader.serviceResult;
    if (refused.value !== 0) throw new Error(`CreateSession: ${refused.name}`);
    this.authenticationToken = created.authenticationToken;
    this.anonymousPolicyId = created.serverEndpoints.flatMap((e) => e.userIdentityTokens ?? []).find((p) => p.tokenType === 0)?.policyId ?? null;
    await this.activate();
    return created;
  }

  // Activates the session of `authenticationToken` (by default this
  // client's own) on this client's channel: a client that lost its
  // connection takes its session up again so.
  async activate(authenticationToken = this.authenticationToken, policyId = this.anonymousPolicyId) {
    this.authenticationToken = authenticationToken;
    return this.request(new types.ActivateSessionRequest({
      userIdentityToken: new types.AnonymousIdentityToken({ policyId }),
    }));
  }

  // Sends a request and gives its reply (a ServiceFault too); `sent`, when
  // given, learns when its bytes have been handed to the system.
  send(request) {
    const requestId = this.nextRequestId++;
    request.requestHeader.requestHandle = requestId;
    request.requestHeader.timestamp = new Date();
    if (this.authenticationToken) request.requestHeader.authenticationToken = this.authenticationToken;
    return this.sendBody(encodeBody(request), requestId);
  }

  // The same request again and again, encoded once (its handle and time
  // those of the first): an attacker's requests cost it next to nothing.
  sendAgain(request) {
    if (!this.encoded?.has(request)) {
      this.encoded ??= new Map();
      this.encoded.set(request, null);
      const { answered, written } = this.send(request);
      this.encoded.set(request, encodeBody(request));
      return { answered, written };
    }
    return this.sendBody(this.encoded.get(request), this.nextRequestId++);
  }

  sendBody(body, requestId) {
    const answered = this.expect(requestId);
    // Chunks of our receive size, less the message and sequence headers.
    const room = CHUNK_BYTES - 24;
    const chunks = [];
    for (let at = 0, last = false; !last; at += room) {
      last = at + room >= body.length;
      chunks.push(frame('MSG', last ? 'F' : 'C', uint32s(this.channelId, this.tokenId, this.sequence++, requestId),
        body.subarray(at, at + room)));
    }
    const written = this.write(Buffer.concat(chunks));
    return { answered, written };
  }

  request(request) {
    return this.send(request).answered;
  }

  // Intermediate chunks of one message that never ends, `bytes` in all or
  // until the connection closes; what was handed to the system.
  async sendEndlessChunks(bytes) {
    const requestId = this.nextRequestId++;
    const filler = Buffer.alloc(CHUNK_BYTES - 24, 0x55);
    let sent = 0;
    let open = true;
    this.socket.once('close', () => { open = false; });
    while (open && sent < bytes) {
      const chunk = frame('MSG', 'C', uint32s(this.channelId, this.tokenId, this.sequence++, requestId), filler);
      if (!this.socket.write(chunk)) await new Promise((resolve) => {
        this.socket.once('drain', resolve);
        this.socket.once('close', resolve);
      });
      sent += chunk.length;
    }
    return sent;
  }

  // Reads `bytesPerSecond` at most, a little every 20 ms, as a slow link or
  // a slow consumer does: the system sees it read all the while, never more
  // than the stream's own buffer ahead.
  readAtRate(bytesPerSecond) {
    this.socket.pause();
    const perTick = Math.max(1, Math.round(bytesPerSecond / 50));
    let budget = 0;
    const timer = setInterval(() => {
      budget = Math.min(budget + perTick, 2 * perTick);
      while (budget > 0) {
        const chunk = this.socket.read(Math.min(budget, this.socket.readableLength));
        if (!chunk || chunk.length === 0) break;
        budget -= chunk.length;
      }
      this.socket.read(0);
    }, 20);
    this.socket.once('close', () => clearInterval(timer));
  }

  pauseReading() {
    this.socket.pause();
  }

  resumeReading() {
    this.socket.resume();
  }

  close() {
    this.socket.destroy();
  }
}

// Requests of the kinds the attacks use.
export function browseRequest(nodeIds) {
  return new types.BrowseRequest({
    requestedMaxReferencesPerNode: 0,
    nodesToBrowse: nodeIds.map((nodeId) => ({
      nodeId, browseDirection: BrowseDirection.Both, referenceTypeId: ReferenceTypeIds.References, includeSubtypes: true,
      nodeClassMask: 0, resultMask: 63,
    })),
  });
}

export function readRequest(nodeIds) {
  return new types.ReadRequest({
    maxAge: 0, timestampsToReturn: TimestampsToReturn.Neither,
    nodesToRead: nodeIds.map((nodeId) => ({ nodeId, attributeId: AttributeIds.Value })),
  });
}

